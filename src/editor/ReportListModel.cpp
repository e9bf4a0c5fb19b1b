#include "ReportListModel.h"

#include "Dataset.h"
#include "FrameCacheStyle.h"
#include "Guard.h"
#include "Sql.h"

#include <QAccessible>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionSlider>

// A jump to a far report reads the pages the screen shows: small pages read little more than
// the screen (in a large file each row is a search of its own), and the pages kept hold several
// screens of the list.

ReportListModel::ReportListModel(Dataset &dataset, QObject *parent)
    : QAbstractTableModel(parent), m_dataset(dataset)
{
}

void ReportListModel::forgetTexts()
{
    m_own.clear();
    m_pages.clear();
    m_unread.clear();
    m_read.reset();
}

void ReportListModel::openAndFill()
{
    beginResetModel();
    m_ids.clear();
    forgetTexts();
    try {
        m_dataset.open();
    } catch (...) {
        m_highlighted = -1;
        endResetModel();
        throw;
    }
    m_ids = m_dataset.rowIds();
    m_highlighted = m_dataset.recNo() - 1;
    endResetModel();
}

void ReportListModel::fill()
{
    beginResetModel();
    forgetTexts();
    if (m_dataset.isOpen())
        m_ids = m_dataset.rowIds();
    else
        m_ids.clear();
    m_highlighted = m_dataset.recNo() - 1;
    endResetModel();
}

void ReportListModel::readPage(int page) const
{
    if (m_pages.size() + m_unread.size() > KeptRows) {
        m_pages.clear();
        m_unread.clear();
    }
    const int first = page * PageRows;
    const int last = qMin<int>(first + PageRows, m_ids.size());
    // Every row of the page gets an entry, also one the file no longer has (deleted elsewhere):
    // it is shown empty rather than asked for again on every paint.
    for (int row = first; row < last; ++row)
        m_pages.insert(m_ids.at(row), Entry());
    if (!m_dataset.isOpen()) return;
    const QString why = readTexts(first, last);
    for (int row = first; row < last; ++row) {
        if (why.isEmpty()) {
            m_unread.remove(m_ids.at(row));
            continue;
        }
        // Asked again with the next paint (a file busy with another program's write reads
        // then); meanwhile the entry says why it is blank.
        m_pages.remove(m_ids.at(row));
        m_unread.insert(m_ids.at(row), {QStringLiteral("（无法读取：%1）").arg(why)});
    }
}

QString ReportListModel::readTexts(int first, int last) const
{
    try {
        if (!m_read) {
            QStringList marks;
            for (int i = 0; i < PageRows; ++i)
                marks << QStringLiteral("?");
            m_read.emplace(m_dataset.database());
            m_read->setForwardOnly(true);
            if (!m_read->prepare(
                    QStringLiteral("select rowid, FileNo, Address, PropertyRightMan, Client "
                                   "from %1 where rowid in (%2)")
                        .arg(m_dataset.tableName(), marks.join(QLatin1Char(','))))) {
                const QString why = sql::reason(m_read->lastError());
                m_read.reset();
                return why;
            }
        }
        for (int i = 0; i < PageRows; ++i)
            m_read->bindValue(i, first + i < last ? QVariant(m_ids.at(first + i))
                                                  : QVariant(QMetaType(QMetaType::LongLong)));
        if (!m_read->exec()) {
            const QString why = sql::reason(m_read->lastError());
            m_read->finish();
            return why;
        }
        while (m_read->next()) {
            const auto found = m_pages.find(m_read->value(0).toLongLong());
            if (found == m_pages.end()) continue;
            *found = {m_read->value(1).toString(), m_read->value(2).toString(),
                      m_read->value(3).toString(), m_read->value(4).toString()};
        }
        // Rows that stop early (a damaged page) must not pass for all of them.
        const QString why =
            m_read->lastError().isValid() ? sql::reason(m_read->lastError()) : QString();
        m_read->finish(); // no read lock outlasts the page
        return why;
    } catch (const std::exception &e) {
        m_read.reset();
        return failureText(e);
    }
}

const ReportListModel::Entry &ReportListModel::entryAt(int row) const
{
    const qint64 id = m_ids.at(row);
    const auto own = m_own.constFind(id);
    if (own != m_own.constEnd()) return *own;
    auto read = m_pages.constFind(id);
    if (read == m_pages.constEnd()) {
        readPage(row / PageRows);
        read = m_pages.constFind(id);
    }
    if (read != m_pages.constEnd()) return *read;
    const auto unread = m_unread.constFind(id);
    static const Entry none;
    return unread == m_unread.constEnd() ? none : *unread;
}

void ReportListModel::entryInserted(int row)
{
    if (row < 0 || row > m_ids.size()) return;
    const qint64 id = m_dataset.currentRowId();
    beginInsertRows(QModelIndex(), row, row);
    m_ids.insert(row, id);
    m_own.insert(id, {m_dataset.text(QStringLiteral("FileNo")),
                      m_dataset.text(QStringLiteral("Address")),
                      m_dataset.text(QStringLiteral("PropertyRightMan")),
                      m_dataset.text(QStringLiteral("Client"))});
    m_highlighted = m_dataset.recNo() - 1;
    endInsertRows();
}

void ReportListModel::entryRemoved(int row)
{
    if (row < 0 || row >= m_ids.size()) return;
    beginRemoveRows(QModelIndex(), row, row);
    m_own.remove(m_ids.at(row));
    m_ids.removeAt(row);
    m_highlighted = m_dataset.recNo() - 1;
    endRemoveRows();
}

void ReportListModel::setEntryText(int row, Column column, const QString &text)
{
    if (row < 0 || row >= m_ids.size() || entryAt(row).at(column) == text) return;
    const qint64 id = m_ids.at(row);
    auto own = m_own.find(id);
    if (own == m_own.end()) own = m_own.insert(id, entryAt(row));
    (*own)[column] = text;
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

void ReportListModel::shownRowChanged()
{
    const int now = m_dataset.recNo() - 1;
    if (now == m_highlighted) return;
    const int old = m_highlighted;
    m_highlighted = now;
    for (int row : {old, now}) {
        if (row >= 0 && row < m_ids.size())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1),
                             {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

int ReportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int ReportListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size()) return {};
    const bool shown = index.row() == m_dataset.recNo() - 1;
    const auto editor =
        m_editors.isEmpty() ? m_editors.cend() : m_editors.constFind(m_ids.at(index.row()));
    const bool edited = editor != m_editors.cend();
    switch (role) {
    case Qt::DisplayRole:
        if (edited && index.column() == FileNo)
            return QStringLiteral("%1（%2 正在编辑）")
                .arg(entryAt(index.row()).at(index.column()), *editor);
        return entryAt(index.row()).at(index.column());
    case Qt::ToolTipRole:
        if (edited)
            return entryAt(index.row()).at(index.column()) + QLatin1Char('\n') +
                   QStringLiteral("%1 正在编辑这份报告").arg(*editor);
        return entryAt(index.row()).at(index.column());
    case ShownRole:
        return shown;
    case Qt::BackgroundRole:
        return shown ? QVariant(QBrush(QColor(0, 128, 0))) : QVariant();
    case Qt::ForegroundRole:
        if (shown) return QBrush(Qt::white);
        return edited ? QVariant(QBrush(QColor(170, 60, 0))) : QVariant();
    default:
        return {};
    }
}

void ReportListModel::setEditors(const QHash<qint64, QString> &editors)
{
    if (editors == m_editors) return;
    m_editors = editors;
    if (!m_ids.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_ids.size()) - 1, ColumnCount - 1),
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case FileNo:
        return QStringLiteral("编号");
    case Address:
        return QStringLiteral("地址");
    case PropertyRightMan:
        return QStringLiteral("产权人");
    case Client:
        return QStringLiteral("委托人");
    default:
        return {};
    }
}

namespace {

// Lays out the lines of a text no wider than lineWidth, as item views do.
void layOutLines(QTextLayout &layout, int lineWidth, int maxHeight = -1,
                 int *lastVisibleLine = nullptr)
{
    if (lastVisibleLine) *lastVisibleLine = -1;
    qreal height = 0;
    layout.beginLayout();
    int i = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The next line is taken to be as high as this one.
        if (maxHeight > 0 && lastVisibleLine && height + line.height() > maxHeight) {
            const QTextLine nextLine = layout.createLine();
            *lastVisibleLine = nextLine.isValid() ? i : -1;
            break;
        }
        ++i;
    }
    layout.endLayout();
}

} // namespace

// The lines as the style shows them in `textSize`: a line too wide, or the last one that fits
// with more below, ends in "…"; with vertical centring, lines above the rectangle are skipped.
const ReportListDelegate::Laid &ReportListDelegate::laidOut(const QStyleOptionViewItem &option,
                                                            const QSize &textSize) const
{
    LaidKey key{option.text,
                option.font,
                textSize,
                int(option.displayAlignment),
                int(option.textElideMode),
                int(option.direction)};
    if (const Laid *kept = m_laid.object(key)) return *kept;

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    const QRect textRect(QPoint(0, 0), textSize);

    QTextLayout whole(option.text, option.font);
    whole.setTextOption(textOption);
    const bool vCentred = option.displayAlignment.testFlag(Qt::AlignVCenter);
    int lastVisibleLine = -1;
    layOutLines(whole, textRect.width(), vCentred ? textRect.height() : -1, &lastVisibleLine);
    const QRect layoutRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment,
                                                 whole.boundingRect().size().toSize(), textRect);
    QPointF position(textRect.x(), layoutRect.top());

    QString shown;
    qreal height = 0;
    const int lineCount = whole.lineCount();
    const QFontMetrics metrics(option.font);
    for (int i = 0; i < lineCount; ++i) {
        const QTextLine line = whole.lineAt(i);
        height += line.height();
        if (height + layoutRect.top() <= textRect.top()) { // above the rectangle
            position.ry() += line.height();
            continue;
        }
        const bool tooWide = line.naturalTextWidth() > textRect.width();
        bool elideLast = lastVisibleLine == i;
        if (!tooWide && i + 1 < lineCount) {
            const QTextLine nextLine = whole.lineAt(i + 1);
            const int nextHeight = int(height + nextLine.height() / 2);
            // Less than half of the next line would show.
            if (nextHeight + layoutRect.top() > textRect.height() + textRect.top())
                elideLast = true;
        }
        QString text = option.text.mid(line.textStart(), line.textLength());
        if (tooWide || elideLast) {
            if (elideLast) {
                if (text.endsWith(QChar::LineSeparator)) text.chop(1);
                text += QChar(0x2026);
            }
            shown += metrics.elidedText(text, option.textElideMode, textRect.width());
            if (i < lineCount - 1 && !shown.endsWith(QChar::LineSeparator))
                shown += QChar::LineSeparator;
        } else {
            shown += text;
        }
        if (height + layoutRect.top() >= textRect.bottom() ||
            (lastVisibleLine >= 0 && lastVisibleLine == i))
            break;
    }

    auto *laid = new Laid;
    laid->layout.setText(shown);
    laid->layout.setFont(option.font);
    laid->layout.setTextOption(textOption);
    laid->layout.setCacheEnabled(true); // else each draw shapes the text again
    layOutLines(laid->layout, textRect.width());
    laid->offset = position;
    m_laid.insert(key, laid);
    return *laid;
}

void ReportListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The kept layouts stand in for what Qt's own styles draw for a plain text entry. Anything
    // else (another style, an icon, a check box, wrapping, the text a style takes as
    // alternatives with U+009C) is drawn by the style itself.
    const bool plain =
        !opt.text.isEmpty() && opt.showDecorationSelected &&
        !(opt.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                          QStyleOptionViewItem::HasDecoration)) &&
        !(opt.state & QStyle::State_Editing) &&
        (opt.decorationPosition == QStyleOptionViewItem::Left ||
         opt.decorationPosition == QStyleOptionViewItem::Right) &&
        !opt.text.contains(QChar(0x9c)) && FrameCacheStyle::drawsAsFusion(style);
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    painter->save();
    painter->setClipRegion(painter->hasClipping() ? (painter->clipRegion() & opt.rect)
                                                  : QRegion(opt.rect));
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const Laid &laid = laidOut(opt, textRect.size());
    laid.layout.draw(painter, textRect.topLeft() + laid.offset);
    if (opt.state & QStyle::State_HasFocus) {
        // The frame around the entry, as the style draws it (with no icon or check box, the
        // style's text rectangle is the whole entry).
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
            opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

void ReportListDelegate::initStyleOption(QStyleOptionViewItem *option,
                                         const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(ReportListModel::ShownRole).toBool()) {
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = QBrush(QColor(0, 128, 0));
        option->palette.setColor(QPalette::Text, Qt::white);
    }
}

ListScrollBar::Look ListScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void ListScrollBar::sliderChange(SliderChange change)
{
    // Only a value set from outside: while the user drags or holds a page key, as before.
    if (change == SliderValueChange && repeatAction() == SliderNoAction && !isSliderDown() &&
        m_painted) {
        const Look now = look();
        if (*m_painted == now) return;
        // A slider moved along the groove: only where it was and where it is now change. The
        // whole bar is one tall fill, which Qt's raster engine hands to other threads in parts.
        if (now.atMinimum == m_painted->atMinimum && now.atMaximum == m_painted->atMaximum) {
            constexpr int Edge = 2; // what the style may draw around the slider's rectangle
            update(m_painted->slider.united(now.slider)
                       .adjusted(-Edge, -Edge, Edge, Edge)
                       .intersected(rect()));
            return;
        }
    }
    QScrollBar::sliderChange(change);
}

void ListScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

ReportListView::ReportListView(QWidget *parent) : QTableView(parent)
{
    setVerticalScrollBar(new ListScrollBar(Qt::Vertical, this));
    // As a list: whole rows, one at a time, Tab leaves it, left-aligned column titles that
    // are not buttons.
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    fitRowHeight();
}

void ReportListView::initViewItemOption(QStyleOptionViewItem *option) const
{
    QTableView::initViewItemOption(option);
    // A selected row is filled from edge to edge, as in a list.
    option->showDecorationSelected = true;
}

QModelIndex ReportListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The keys of a list, not a table's: Home and End go to the first and the last report, and
    // left and right do not move within the report's row.
    switch (action) {
    case MoveHome:
    case MoveEnd: {
        const QModelIndex to = QTableView::moveCursor(action, modifiers | Qt::ControlModifier);
        const QModelIndex now = currentIndex();
        return now.isValid() && to.isValid() ? to.siblingAtColumn(now.column()) : to;
    }
    case MoveLeft:
    case MoveRight:
        return currentIndex();
    default:
        return QTableView::moveCursor(action, modifiers);
    }
}

void ReportListView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitRowHeight();
}

// Every row is one line of text in the list's font, as the style sizes an entry.
void ReportListView::fitRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("文号Ag");
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    verticalHeader()->setDefaultSectionSize(qMax(1, size.height()));
}

void ReportListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                 const QList<int> &roles)
{
    Q_UNUSED(roles);
    // The base classes would ask for the place of each changed row; the rows in view are found
    // from the scroll position instead, and only they are repainted.
    const QRect changed = rowsInView(topLeft.row(), bottomRight.row());
    if (!changed.isEmpty()) viewport()->update(changed);
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

QRect ReportListView::rowsInView(int first, int last) const
{
    const QRect area = viewport()->rect();
    const int top = rowAt(0);
    if (top < 0) return area; // no row at the top: repaint it all, cheaply
    const int bottom = rowAt(area.height() - 1);
    first = qMax(first, top);
    if (bottom >= 0) last = qMin(last, bottom);
    if (last < first) return {};
    const int y0 = qMax(0, rowViewportPosition(first));
    const int y1 = qMin(area.height(), rowViewportPosition(last) + rowHeight(last));
    if (y1 <= y0) return {};
    return {0, y0, area.width(), y1 - y0};
}

bool ReportListView::wholeInView(int row) const
{
    const int y = rowViewportPosition(row); // -1 for no such row
    return y >= 0 && y + rowHeight(row) <= viewport()->height();
}

void ReportListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // The base class recomputes and repaints its scroll bars even for a row already in view,
    // which is most of what a move to the next report would repaint in the list.
    if (hint == EnsureVisible && index.isValid() && horizontalScrollBar()->maximum() == 0 &&
        wholeInView(index.row()))
        return;
    QTableView::scrollTo(index, hint);
}

void ReportListView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    setTextElideMode(Qt::ElideRight);
    horizontalHeader()->setStretchLastSection(true);
    fitColumns();
}

void ReportListView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    const std::array<QHeaderView *, 2> headers{horizontalHeader(), verticalHeader()};
    const std::array<QItemSelectionModel *, 2> owned{headers[0]->selectionModel(),
                                                     headers[1]->selectionModel()};
    QTableView::setSelectionModel(selectionModel);
    // The headers highlight nothing, yet with the list's selection they would follow it (and
    // the column titles paint themselves again) whenever another entry is selected: each gets
    // a selection of its own, never used.
    if (headers[0]->highlightSections() || !model()) return;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i]->setSelectionModel(new QItemSelectionModel(model(), headers[i]));
        if (owned[i] && owned[i]->parent() == headers[i]) owned[i]->deleteLater();
    }
}

bool ReportListView::viewportEvent(QEvent *event)
{
    const bool done = QTableView::viewportEvent(event);
    // Also when the vertical scroll bar comes or goes.
    if (event->type() == QEvent::Resize) fitColumns();
    return done;
}

void ReportListView::fitColumns()
{
    QHeaderView *header = horizontalHeader();
    if (!model() || header->count() < ReportListModel::ColumnCount) return;
    static constexpr int wanted[] = {140, 150, 100, 100};
    int total = 0;
    for (int w : wanted)
        total += w;
    const int room = viewport()->width();
    int used = 0;
    for (int column = 0; column + 1 < ReportListModel::ColumnCount; ++column) {
        const int w = room >= total ? wanted[column] : room * wanted[column] / total;
        header->resizeSection(column, w);
        used += w;
    }
    header->resizeSection(ReportListModel::Client, qMax(0, room - used));
}
