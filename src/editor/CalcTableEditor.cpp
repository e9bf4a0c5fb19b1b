/*
 * Keeps the danger calculation grid, the chooser tree beside it and the grade result box working
 * together. Row actions copy the grid out through rows(), change the copy with an assess row
 * function and write it back through setRows() before emitting changed(). The chooser is refilled
 * from assess::chooserContent for the current column when the grid gains focus, is clicked or gets
 * a printable key, and a chosen entry is written into the cell through assess::choiceText. One
 * event filter watches both widgets to give them drop-down-list keys. computeDangerGrade() grades
 * rows() and shows the result.
 */
#include "CalcTableEditor.h"

#include "Chooser.h"
#include "DangerGrade.h"
#include "Guard.h"
#include "Prompter.h"
#include "ReportControls.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

// Header labels are set only after the column count, so every heading has a column to go to.
CalcTableEditor::CalcTableEditor(const ReportControls &c, QAction *gradeCommand, QObject *parent)
    : QObject(parent), m_grid(c.calcGrid), m_chooser(c.clauseChooser), m_result(c.gradeResult)
{
    m_grid->setColumnCount(assess::CalcuColumnCount);
    m_grid->setHorizontalHeaderLabels(assess::calcuHeadings());

    // The add operation takes no row, so a lambda that ignores the row is passed; it has no
    // captures and converts to the plain function pointer that rowAction expects.
    m_add = rowAction("actnDangerGradeAdd", "增加", c.btnDangerGradeAdd,
                      [](assess::CalcuRows &rows, int) { return assess::addCalcuRow(rows); });
    // Insert and delete receive the grid's current row, which is -1 when no cell is current.
    m_insert =
        rowAction("actnDangerGradeInsert", "插入", c.btnDangerGradeInsert, &assess::insertCalcuRow);
    m_delete =
        rowAction("actnDangerGradeDel", "删除", c.btnDangerGradeDel, &assess::deleteCalcuRow);

    // The grid's context menu: the three row actions and the grade command.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid->addActions({m_add, m_insert, m_delete});
    // With no grade command the record button is hidden and the context menu holds only the three
    // row actions.
    if (gradeCommand) {
        auto *sep = new QAction(m_grid);
        sep->setSeparator(true);
        m_grid->addAction(sep);
        m_grid->addAction(gradeCommand);
        c.btnRecordCalcu->setDefaultAction(gradeCommand);
    } else {
        c.btnRecordCalcu->hide();
    }

    // The chooser is rebuilt when the grid is entered, clicked or typed in; after arrow-key moves
    // it keeps what it showed, and a choice is written for the cell's own column.
    m_grid->installEventFilter(this);
    m_chooser->installEventFilter(this);
    // setRows blocks the grid's signals, so rewriting rows after a row action never emits edited;
    // a choice written by choose() is not blocked and does.
    connect(m_grid, &QTableWidget::itemChanged, this, &CalcTableEditor::edited);
    connect(m_grid, &QTableWidget::cellClicked, this, &CalcTableEditor::FillChooser);
    // Only the highlight follows a move; the chooser's entries are not rebuilt here, and the slot
    // ignores the four cell coordinates the signal passes.
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            &CalcTableEditor::updateChooserHighlight);
    // An entry is chosen by a click; from the keyboard by Enter, which goes back to the cell as
    // a drop-down list would.
    connect(m_chooser, &QTreeWidget::itemClicked, this, &CalcTableEditor::choose);
    // itemActivated also fires on double-click, and that too hands the focus back to the grid.
    connect(m_chooser, &QTreeWidget::itemActivated, this, [this](const QTreeWidgetItem *item) {
        choose(item);
        m_grid->setFocus(Qt::OtherFocusReason);
    });
    m_chooser->setToolTip(
        QStringLiteral("在表格中按 F4 转到这里；回车选定并回到表格，Esc 不选而回到表格"));
}

// Edit triggers are saved only while they are not NoEditTriggers, so calling this twice with true
// does not overwrite the saved triggers with none.
void CalcTableEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly && m_grid->editTriggers() != QAbstractItemView::NoEditTriggers)
        m_editTriggers = m_grid->editTriggers();
    m_grid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : m_editTriggers);
    for (QAction *a : {m_add, m_insert, m_delete})
        a->setEnabled(!readOnly);
}

// No current cell and column 0 never receive a choice. The new item replaces whatever the cell
// held, and its itemChanged emits edited.
void CalcTableEditor::choose(const QTreeWidgetItem *item)
{
    if (m_readOnly) return;
    const int row = m_grid->currentRow();
    const int column = m_grid->currentColumn();
    if (row < 0 || column <= 0) return;
    // The entry is rebuilt from the tree item's two columns, the same caption and text FillChooser
    // put there.
    const assess::ChooserEntry entry{item->text(0), item->text(1)};
    m_grid->setItem(row, column, new QTableWidgetItem(assess::choiceText(column, entry)));
    // The cell text has just changed, so the mark moves to the entry that now matches it.
    updateChooserHighlight();
}

// op works on a copy of the table and returns the row that should be current afterwards. Setting
// the button's default action makes the button follow the action's caption and enabled state, so
// setReadOnly disables both at once.
QAction *CalcTableEditor::rowAction(const char *name, const char *caption, QToolButton *button,
                                    int (*op)(assess::CalcuRows &, int))
{
    auto *a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, op] {
        assess::CalcuRows table = rows();
        const int current = op(table, m_grid->currentRow());
        setRows(table, current);
        emit changed();
    });
    button->setDefaultAction(a);
    return a;
}

// Returning true consumes the event. Anything not handled below goes on to the watched widget.
bool CalcTableEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_chooser) {
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                m_grid->setFocus(Qt::OtherFocusReason); // back to the cell without a choice
                return true;
            }
            break;
        }
        if (watched != m_grid) break;
        // Typing starts an edit in the current cell, so the chooser is rebuilt for that cell's
        // column before the keystroke arrives.
        if (!key->text().isEmpty() && key->text().at(0).isPrint()) FillChooser();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter moves on to the next cell, as Tab does.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // sendEvent delivers the Tab at once and passes through this filter again. It carries
            // no text and is not Enter, so it neither refills the chooser nor loops.
            QApplication::sendEvent(m_grid, &tab);
            return true;
        }
        // F4 or Alt+Down opens the chooser for the cell, as the keys of a drop-down list.
        if (key->key() == Qt::Key_F4 ||
            (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier)) {
            goToChooser();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        // Entering the table only looks at it: an edit marks the report.
        if (watched == m_grid) FillChooser();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// A cell with no item is read as an empty string. The row count comes from the grid and the column
// count from assess::CalcuColumnCount.
assess::CalcuRows CalcTableEditor::rows() const
{
    assess::CalcuRows out;
    out.reserve(m_grid->rowCount());
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        assess::CalcuRow row;
        for (int col = 0; col < assess::CalcuColumnCount; ++col) {
            const QTableWidgetItem *item = m_grid->item(r, col);
            row[col] = item ? item->text() : QString();
        }
        out << row;
    }
    return out;
}

void CalcTableEditor::setRows(const assess::CalcuRows &rows, int current)
{
    // Blocking signals keeps the item rebuild from emitting itemChanged, and so edited, once per
    // cell.
    const QSignalBlocker block(m_grid);
    // The current column is kept, but never below 1. For example, column 0 becomes 1, so after a
    // row action the cursor never sits in the column that choose() ignores.
    const int column = qMax(1, m_grid->currentColumn());
    m_grid->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int col = 0; col < assess::CalcuColumnCount; ++col) {
            // Each row must hold a value for every one of the CalcuColumnCount columns.
            auto *item = new QTableWidgetItem(rows.at(r).at(col));
            if (col == assess::ColPartNumber)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable); // row numbers
            m_grid->setItem(r, col, item);
        }
    }
    // The default current of -1, or a row past the end, leaves the current cell wherever Qt put it
    // after the resize.
    if (current >= 0 && current < rows.size()) m_grid->setCurrentCell(current, column);
}

void CalcTableEditor::FillChooser()
{
    // Painting is suspended while the tree is cleared and refilled, so it is not repainted after
    // each item.
    m_chooser->setUpdatesEnabled(false);
    m_chooser->clear();
    const int row = m_grid->currentRow();
    const int column = m_grid->currentColumn();
    const assess::ChooserContent content = assess::chooserContent(column);
    // The tree keeps at least one column even when the content has none, and the header is hidden
    // when there are no headings.
    m_chooser->setColumnCount(qMax(1, int(content.columns.size())));
    QStringList headings;
    for (const assess::ChooserColumn &col : content.columns)
        headings << col.heading;
    m_chooser->setHeaderLabels(headings);
    m_chooser->setHeaderHidden(headings.isEmpty());
    for (int i = 0; i < content.columns.size(); ++i)
        m_chooser->setColumnWidth(i, content.columns.at(i).width);
    QList<assess::ChooserEntry> entries = content.entries;
    // For this column the chooser also offers clauses looked up from two other cells of the same
    // row; the lookup runs inside guarded().
    if (column == assess::ColCorrespondingFileItem && row >= 0) {
        const auto cell = [&](int col) {
            const QTableWidgetItem *i = m_grid->item(row, col);
            return i ? i->text() : QString();
        };
        guarded([&] {
            entries << assess::lookUpClauses(cell(assess::ColBldgConstitute),
                                             cell(assess::ColComponentStructure));
        });
    }
    for (const assess::ChooserEntry &e : entries) {
        auto *item = new QTreeWidgetItem(m_chooser, {e.caption, e.text});
        item->setToolTip(1, e.text);
        // The view scrolls to each added item in turn, so for this column it ends with the last
        // entry in view.
        if (column == assess::ColCorrespondingFileItem) m_chooser->scrollToItem(item);
    }
    updateChooserHighlight();
    m_chooser->setUpdatesEnabled(true);
}

void CalcTableEditor::goToChooser()
{
    FillChooser();
    // An empty chooser leaves the focus in the grid.
    if (m_chooser->topLevelItemCount() == 0) return; // nothing to choose for this column
    const QTableWidgetItem *cell = m_grid->currentItem();
    const QString current = cell ? cell->text() : QString();
    QTreeWidgetItem *at = m_chooser->topLevelItem(0);
    // The first entry is the fallback. The comparison uses the same choiceText conversion that
    // choose() writes, so reopening lands on the entry chosen before. An empty cell skips the
    // search.
    for (int i = 0; i < m_chooser->topLevelItemCount() && !current.isEmpty(); ++i) {
        QTreeWidgetItem *item = m_chooser->topLevelItem(i);
        const assess::ChooserEntry entry{item->text(0), item->text(1)};
        if (assess::choiceText(m_grid->currentColumn(), entry) == current) {
            at = item; // the entry the cell already holds
            break;
        }
    }
    m_chooser->setCurrentItem(at);
    m_chooser->setFocus(Qt::OtherFocusReason);
}

// Unlike goToChooser, this compares the cell text with the raw caption in column 0, not with
// choiceText. Every column of a matching item is coloured, and all other items get their default
// brushes back.
void CalcTableEditor::updateChooserHighlight()
{
    const QTableWidgetItem *cell = m_grid->currentItem();
    const QString current = cell ? cell->text() : QString();
    for (int i = 0; i < m_chooser->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_chooser->topLevelItem(i);
        // The entry whose caption is the current cell's text stands out white on green.
        const bool mark = !current.isEmpty() && item->text(0) == current;
        for (int col = 0; col < m_chooser->columnCount(); ++col) {
            item->setBackground(col, mark ? QBrush(QColor(0, 128, 0)) : QBrush());
            item->setForeground(col, mark ? QBrush(Qt::white) : QBrush());
        }
    }
}

void CalcTableEditor::computeDangerGrade()
{
    guarded([this] {
        // The grade is computed from the grid as it now stands. Its memo lines go into the result
        // box one per line, and its announcement is then shown in a message with a single Ok
        // button.
        const assess::DangerGrade result = assess::ComputeDangerGrade(rows());
        m_result->setPlainText(result.memoLines().join(QLatin1Char('\n')));
        prompter().message(assess::dangerGradeCaption(), result.announcement(),
                           Prompter::Icon::None, Prompter::Ok, Prompter::Ok);
    });
}
