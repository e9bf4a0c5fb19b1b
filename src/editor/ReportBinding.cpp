#include "ReportBinding.h"

#include "AppState.h"
#include "AreaNumber.h"
#include "AreaValidator.h"
#include "Clock.h"
#include "Dataset.h"
#include "DateText.h"
#include "PageSettings.h"
#include "Report.h"
#include "ReportListModel.h"
#include "ReportRecords.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// A report's text is shown from its beginning: a long address wider than its field shows how it
// starts, not how it ends. Setting a field to the text it already shows changes nothing a user
// could see, yet lays the text out and paints the field again; moving to the next report keeps
// many texts. It is left alone only where setting would change nothing else: the cursor at the
// start, nothing selected, nothing to undo or redo, and no edit flag to clear.
void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() == text && !edit->isModified() && !edit->hasSelectedText() &&
        !edit->isUndoAvailable() && !edit->isRedoAvailable() && edit->cursorPosition() == 0)
        return;
    edit->setText(text);
    edit->setCursorPosition(0);
}

// The same for a memo, whose setPlainText also puts the cursor and the view at the start. Returns
// whether the text was left alone (setting it would have said textChanged all the same).
bool keepsPlainText(QPlainTextEdit *memo, const QString &text)
{
    const QTextDocument *doc = memo->document();
    const QTextCursor cursor = memo->textCursor(); // none: to be put at the start when shown
    return !doc->isModified() && !doc->isUndoAvailable() && !doc->isRedoAvailable() &&
           (cursor.isNull() || (cursor.position() == 0 && !cursor.hasSelection())) &&
           memo->verticalScrollBar()->value() == 0 && memo->horizontalScrollBar()->value() == 0 &&
           memo->toPlainText() == text;
}

// What QPlainTextEdit::setPlainText does, without its whole-document selection: that selection
// lays each new paragraph out once more, and weighs most in moving to the next report. The text
// is put in with the memo's cursor out of the way, as Qt does. A memo out of view (its page not
// shown) gets its cursor, and the layout that placing a cursor needs, only when it is shown.
void putPlainText(QPlainTextEdit *memo, const QString &text)
{
    QTextDocument *doc = memo->document();
    memo->setTextCursor(QTextCursor());
    doc->setPlainText(text); // no undo, one textChanged
    doc->setModified(false);
    if (memo->isVisible()) memo->setTextCursor(QTextCursor(doc));
}

} // namespace

ReportBinding::ReportBinding(const ReportControls &controls, QObject *parent)
    : QObject(parent), c(controls)
{
    // ProjectTab columns and the controls that show them, in load and store order.
    m_bindings = {
        {"FileNo", c.labedtFileNo, Kind::Text},
        {"Client", c.labedtClient1, Kind::Mirror, c.labedtClient2},
        {"TrustDate", c.dtpickTrustDate1, Kind::TrustDate, c.labedtTrustDate2},
        {"LinkMan", c.labedtLinkMan, Kind::Text},
        {"LinkPhone", c.labedtLinkPhone1, Kind::Mirror, c.labedtLinkPhone2},
        {"Address", c.labedtAddress1, Kind::Mirror, c.labedtAddress2},
        {"PropertyRightMan", c.labedtPropertyRightMan1, Kind::Mirror, c.labedtPropertyRightMan2},
        {"BldgPurpose", c.cbbBldgPurpose, Kind::Combo},
        {"BuildYear", c.labedtBuildYear, Kind::Text},
        {"StrucStyle", c.cbbStrucStyle, Kind::Combo},
        {"BuildAreaHowff", c.labedtBuildAreaHowff, Kind::Area},
        {"BuildAreaTrade", c.labedtBuildAreaTrade, Kind::Area},
        {"BuildAreaGarage", c.labedtBuildAreaGarage, Kind::Area},
        {"BuildAreaFactory", c.labedtBuildAreaFactory, Kind::Area},
        {"BuildAreaOther", c.labedtBuildAreaOther, Kind::Area},
        {"PlaneShape", c.cbbPlaneShape, Kind::Combo},
        {"Layers", c.labedtLayers, Kind::Text},
        {"PropertyRightAttr", c.cbbPropertyRightAttr, Kind::Combo},
        {"PropertyRightCertificate", c.labedtPropertyRightCertificate1, Kind::Mirror,
         c.labedtPropertyRightCertificate2},
        {"Memory", c.labedtMemory, Kind::Text},
        {"ApprPurpose", c.labedtApprPurpose1, Kind::Mirror, c.labedtApprPurpose2},
        {"ApprCircs", c.memApprCircs, Kind::Memo},
        {"ShatterReason0", c.memShatterReason, Kind::Memo},
        {"ApprConclusion", c.memApprConclusion, Kind::Memo},
        {"DisposalAdvi", c.memDisposalAdvi, Kind::Memo},
        {"Surveyor", c.labedtAppraiser1, Kind::Text},
        {"ApprUnit", c.labedtApprUnit, Kind::Text},
        {"Appraiser", c.labedtAppraiser, Kind::Text},
        {"Assessor", c.labedtAssessor, Kind::Text},
        {"AuthorizedMan", c.labedtAuthorizedMan, Kind::Text},
        {"ApprDate", c.dtpickApprDate, Kind::Date},
    };
    attachChangeHandlers();
}

void ReportBinding::attachChangeHandlers()
{
    for (const Binding &b : m_bindings) {
        QWidget *field = b.control;
        const auto changedSignal = [this, field] {
            dropDeferred(field);
            edited();
        };
        switch (b.kind) {
        case Kind::Text:
        case Kind::Area:
            connect(static_cast<QLineEdit *>(field), &QLineEdit::textChanged, this, changedSignal);
            break;
        case Kind::Mirror: {
            // The read-only copy follows the intake field on every change.
            QLineEdit *copy = b.copy;
            connect(static_cast<QLineEdit *>(field), &QLineEdit::textChanged, this,
                    [this, field, copy](const QString &text) {
                        dropDeferred(field);
                        if (!m_filling)
                            fillOrDefer(
                                copy, [copy, text] { copy->setText(text); }, false, text);
                        edited();
                    });
            break;
        }
        case Kind::TrustDate:
            connect(c.dtpickTrustDate1, &QDateTimeEdit::dateTimeChanged, this,
                    [this, field](const QDateTime &dt) {
                        dropDeferred(field);
                        QLineEdit *copy = c.labedtTrustDate2;
                        const QString text = datetext::format(dt.date(), datetext::ChineseDate);
                        if (!m_filling) fillOrDefer(copy, [copy, text] { copy->setText(text); });
                        edited();
                    });
            break;
        case Kind::Date:
            connect(static_cast<QDateTimeEdit *>(field), &QDateTimeEdit::dateTimeChanged, this,
                    changedSignal);
            break;
        case Kind::Memo:
            connect(static_cast<QPlainTextEdit *>(field), &QPlainTextEdit::textChanged, this,
                    changedSignal);
            break;
        case Kind::Combo:
            connect(static_cast<QComboBox *>(field), &QComboBox::currentTextChanged, this,
                    changedSignal);
            break;
        }
        // A field filled out of view is filled when it is shown (a memo also gets its cursor).
        field->installEventFilter(this);
        if (b.copy) b.copy->installEventFilter(this);
    }
    c.labedtSum->installEventFilter(this);
    // The copies and the sum are read-only; a text set from elsewhere still stands.
    for (QLineEdit *shown : {c.labedtClient2, c.labedtTrustDate2, c.labedtLinkPhone2,
                             c.labedtAddress2, c.labedtPropertyRightMan2,
                             c.labedtPropertyRightCertificate2, c.labedtApprPurpose2, c.labedtSum})
        connect(shown, &QLineEdit::textChanged, this, [this, shown] { dropDeferred(shown); });
    // The grade's result box counts as an edit, as it always has. The query page does not: its
    // dates and count belong to no report, and a query must not store one nobody edited.
    connect(c.gradeResult, &QPlainTextEdit::textChanged, this, [this] { emit changed(); });
    // The list entry of the shown report follows the number, client, address and owner.
    const std::pair<QLineEdit *, int> listed[] = {
        {c.labedtFileNo, ReportListModel::FileNo},
        {c.labedtClient1, ReportListModel::Client},
        {c.labedtAddress1, ReportListModel::Address},
        {c.labedtPropertyRightMan1, ReportListModel::PropertyRightMan}};
    for (const auto &[field, column] : listed) {
        const int col = column;
        connect(field, &QLineEdit::textChanged, this, [this, col](const QString &text) {
            if (!m_loading && !m_filling) emit entryTextChanged(col, text);
        });
    }
    for (QLineEdit *area : {c.labedtBuildAreaHowff, c.labedtBuildAreaTrade, c.labedtBuildAreaGarage,
                            c.labedtBuildAreaFactory, c.labedtBuildAreaOther}) {
        area->setValidator(new AreaValidator(area));
        connect(area, &QLineEdit::textChanged, this, &ReportBinding::UpdateAreaSum);
    }
}

bool ReportBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        fillDeferred();
        auto *memo = qobject_cast<QPlainTextEdit *>(watched);
        if (memo && memo->textCursor().isNull()) memo->setTextCursor(QTextCursor(memo->document()));
    }
    return QObject::eventFilter(watched, event);
}

void ReportBinding::edited()
{
    if (!m_filling) emit changed();
}

bool ReportBinding::fillOrDefer(QWidget *field, std::function<void()> fill, bool wait,
                                std::optional<QString> text)
{
    dropDeferred(field);
    if (field->isVisible() && !wait) {
        fill();
        return true;
    }
    m_deferred.push_back({field, std::move(fill), std::move(text)});
    return false;
}

void ReportBinding::dropDeferred(const QWidget *field)
{
    m_deferred.erase(std::remove_if(m_deferred.begin(), m_deferred.end(),
                                    [field](const Deferred &d) { return d.field == field; }),
                     m_deferred.end());
}

void ReportBinding::fillDeferred() const
{
    if (m_deferred.empty() || m_filling) return;
    const QScopedValueRollback<bool> filling(m_filling, true);
    const auto deferred = std::exchange(m_deferred, {});
    for (const Deferred &d : deferred)
        d.fill();
}

void ReportBinding::fillDeferredOf(const QWidget *field) const
{
    const auto it = std::find_if(m_deferred.begin(), m_deferred.end(),
                                 [field](const Deferred &d) { return d.field == field; });
    if (it == m_deferred.end() || m_filling) return;
    const std::function<void()> fill = std::move(it->fill);
    m_deferred.erase(it);
    const QScopedValueRollback<bool> filling(m_filling, true);
    fill();
}

QString ReportBinding::shownText(QWidget *field) const
{
    const auto it = std::find_if(m_deferred.begin(), m_deferred.end(),
                                 [field](const Deferred &d) { return d.field == field; });
    if (it != m_deferred.end() && it->text) {
        // What the field's own setting would give (QLineEdit keeps at most maxLength
        // characters and gives "" for none; a memo's document turns line and paragraph
        // separators into "\n" and no-break spaces into spaces).
        auto *combo = qobject_cast<QComboBox *>(field);
        auto *edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(field);
        if (edit && edit->inputMask().isEmpty()) {
            const QString text = it->text->left(edit->maxLength());
            return text.isNull() ? QString::fromLatin1("") : text;
        }
        auto *memo = qobject_cast<QPlainTextEdit *>(field);
        if (memo && memo->maximumBlockCount() <= 0) {
            QTextDocument shown;
            shown.setPlainText(*it->text);
            return shown.toPlainText();
        }
    }
    fillDeferredOf(field);
    if (auto *combo = qobject_cast<QComboBox *>(field)) return combo->currentText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field)) return memo->toPlainText();
    return static_cast<QLineEdit *>(field)->text();
}

void ReportBinding::noteCut(QWidget *field, const QString &text)
{
    auto *combo = qobject_cast<QComboBox *>(field);
    const QLineEdit *edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(field);
    if (edit && text.size() > edit->maxLength())
        m_cutTexts.insert(field, text);
    else
        m_cutTexts.remove(field);
}

QString ReportBinding::formText(QWidget *field) const
{
    const QString shown = shownText(field);
    // A one-line field shows at most its maxLength characters of a longer stored text: left as
    // shown, the text is the stored one, not its beginning.
    const auto cut = m_cutTexts.constFind(field);
    if (cut == m_cutTexts.constEnd()) return shown;
    auto *combo = qobject_cast<QComboBox *>(field);
    const QLineEdit *edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(field);
    return edit && shown == cut->left(edit->maxLength()) ? *cut : shown;
}

void ReportBinding::UpdateAreaSum()
{
    // A report being put in the form gets its sum once, at the end.
    if (m_loading || m_filling || m_putting) return;
    fillDeferred();
    formAreaSum();
}

void ReportBinding::formAreaSum()
{
    c.labedtSum->setText(
        Report::sumOfAreaTexts({c.labedtBuildAreaHowff->text(), c.labedtBuildAreaTrade->text(),
                                c.labedtBuildAreaGarage->text(), c.labedtBuildAreaFactory->text(),
                                c.labedtBuildAreaOther->text()}));
}

void ReportBinding::RecordToForm(Dataset &ds)
{
    if (ds.isEmpty()) return;
    showReport(readReport(ds, LoadPageDefaults));
}

namespace {
// The control a column is bound to, by its name.
template <class Bindings> auto bindingOf(const Bindings &bindings, const char *column)
{
    return std::find_if(bindings.begin(), bindings.end(),
                        [column](const auto &b) { return qstrcmp(b.column, column) == 0; });
}
} // namespace

void ReportBinding::showReport(const Report &report)
{
    const QScopedValueRollback<bool> putting(m_putting, true);
    m_shown = report;
    const QDateTime now = appClock().now();
    const auto putText = [this](QLineEdit *edit, const QString &text) {
        noteCut(edit, text);
        return fillOrDefer(
            edit, [edit, text] { showText(edit, text); }, false, text);
    };
    for (const reportcolumns::TextColumn &column : reportcolumns::texts()) {
        const Binding &b = *bindingOf(m_bindings, column.name);
        const QString &text = report.*column.member;
        switch (b.kind) {
        case Kind::Text:
            putText(static_cast<QLineEdit *>(b.control), text);
            break;
        case Kind::Mirror:
            putText(static_cast<QLineEdit *>(b.control), text);
            putText(b.copy, text);
            break;
        case Kind::Memo:
            putMemo(static_cast<QPlainTextEdit *>(b.control), text);
            break;
        case Kind::Combo: {
            auto *combo = static_cast<QComboBox *>(b.control);
            noteCut(combo, text);
            fillOrDefer(
                combo, [combo, text] { combo->setCurrentText(text); }, false, text);
            break;
        }
        default:
            break;
        }
    }
    bool areasWait = false;
    for (size_t i = 0; i < report.areas.size(); ++i) {
        const Binding &b = *bindingOf(m_bindings, reportcolumns::areas()[i]);
        auto *edit = static_cast<QLineEdit *>(b.control);
        QString tip;
        if (!putText(edit, areaShown(report.areas[i], b.control, &tip))) areasWait = true;
        if (edit->toolTip() != tip) edit->setToolTip(tip); // each setting is an event
    }
    for (const reportcolumns::DateColumn &column : reportcolumns::dates()) {
        const Binding &b = *bindingOf(m_bindings, column.name);
        const ReportDate &stored = report.*column.member;
        const QDateTime dt = stored.when.value_or(now);
        auto *picker = static_cast<QDateTimeEdit *>(b.control);
        fillOrDefer(picker, [picker, dt] { picker->setDateTime(dt); });
        // A stored value that is no date is kept unless the user picks a date.
        if (!stored.unread.isNull())
            m_unreadDates.insert(b.control, dt);
        else
            m_unreadDates.remove(b.control);
        if (b.copy) putText(b.copy, datetext::format(dt.date(), datetext::ChineseDate));
    }
    // The total belongs to the report as shown, printed too, even while the window is opening;
    // formed from the areas once they are in their fields.
    fillOrDefer(
        c.labedtSum, [this] { formAreaSum(); }, areasWait);
    m_pageSettings = report.page;
    m_pageSettingsDefaulted = report.pageDefaulted;
}

void ReportBinding::showEdited(const Report &report)
{
    showReport(report);
    fillDeferred();
    if (!m_loading) {
        emit entryTextChanged(ReportListModel::Client, report.client);
        emit entryTextChanged(ReportListModel::Address, report.address);
        emit entryTextChanged(ReportListModel::PropertyRightMan, report.owner);
    }
    emit changed();
}

QString ReportBinding::areaShown(const ReportArea &area, QWidget *control, QString *tip)
{
    // A number is shown in its shortest form; anything else another program stored is shown as
    // it stands, so it is neither hidden nor turned into 0. Infinity or "not a number" is shown
    // as an error, never computed with, and kept in the row unless the user types an area over
    // it.
    const QString shown = area.shown();
    if (area.isBroken())
        m_unreadAreas.insert(control, shown);
    else
        m_unreadAreas.remove(control);
    // A text that reads as a number counts in the sum like a number: no tip for it.
    *tip = area.isBroken()
               ? QStringLiteral("数据库中保存的面积不是有限的数字，不能显示，也不计入合计；"
                                "输入新的面积才会替换它。")
           : area.number || area.isNull() ? QString()
                                          : QStringLiteral("数据库中保存的不是数字，按原样显示；"
                                                           "改成数字后保存才会计入合计。");
    return shown;
}

void ReportBinding::putMemo(QPlainTextEdit *memo, const QString &text)
{
    const auto fill = [this, memo, text] {
        if (keepsPlainText(memo, text))
            edited();
        else
            putPlainText(memo, text);
    };
    // Either way the memo tells of a change, as its textChanged would have.
    if (!fillOrDefer(memo, fill, false, text)) edited();
}

void ReportBinding::ClearForm()
{
    m_shown = Report();
    m_deferred.clear(); // every field is cleared below
    m_unreadDates.clear();
    m_unreadAreas.clear();
    m_cutTexts.clear();
    for (const Binding &b : m_bindings) {
        switch (b.kind) {
        case Kind::Text:
        case Kind::Area:
            static_cast<QLineEdit *>(b.control)->clear();
            break;
        case Kind::Mirror:
            static_cast<QLineEdit *>(b.control)->clear();
            b.copy->clear();
            break;
        case Kind::Memo:
            static_cast<QPlainTextEdit *>(b.control)->clear();
            break;
        case Kind::Combo:
            static_cast<QComboBox *>(b.control)->setCurrentText(QString());
            break;
        case Kind::TrustDate:
        case Kind::Date:
            break;
        }
    }
    const QDateTime now = appClock().now();
    c.dtpickTrustDate1->setDateTime(now);
    c.dtpickApprDate->setDateTime(now);
    c.labedtTrustDate2->setText(datetext::format(now.date(), datetext::ChineseDatePadded));
    formAreaSum();
    m_pageSettings = LoadPageDefaults();
    m_pageSettingsDefaulted = false;
}

void ReportBinding::FormToRecord(Dataset &ds)
{
    writeReport(ds, formReport());
}

Report ReportBinding::formReport() const
{
    // Fields still to be filled are read from what fills them; only the date pickers are
    // filled first (they keep a date within their range).
    Report r = m_shown;
    for (const reportcolumns::TextColumn &column : reportcolumns::texts()) {
        const Binding &b = *bindingOf(m_bindings, column.name);
        r.*column.member = formText(b.kind == Kind::Mirror ? b.copy : b.control);
    }
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const Binding &b = *bindingOf(m_bindings, reportcolumns::areas()[i]);
        const QString text = formText(b.control);
        const auto unread = m_unreadAreas.constFind(b.control);
        if (unread != m_unreadAreas.constEnd() && *unread == text) continue; // kept as stored
        r.areas[i] = ReportArea::fromTyped(text);
    }
    for (const reportcolumns::DateColumn &column : reportcolumns::dates()) {
        const Binding &b = *bindingOf(m_bindings, column.name);
        fillDeferredOf(b.control);
        const QDateTime shown = static_cast<QDateTimeEdit *>(b.control)->dateTime();
        const auto unread = m_unreadDates.constFind(b.control);
        if (unread == m_unreadDates.constEnd() || *unread != shown) r.*column.member = {shown, {}};
    }
    r.page = m_pageSettings;
    r.pageDefaulted = m_pageSettingsDefaulted;
    return r;
}

QString ReportBinding::textOf(const QString &column) const
{
    for (const Binding &b : m_bindings) {
        if (column != QLatin1String(b.column)) continue;
        switch (b.kind) {
        case Kind::Text:
        case Kind::Area:
        case Kind::Memo:
        case Kind::Combo:
            return shownText(b.control);
        case Kind::Mirror:
            return shownText(b.copy);
        case Kind::TrustDate:
        case Kind::Date:
            break;
        }
    }
    return {};
}

QString ReportBinding::columnLabel(const QString &column) const
{
    for (const Binding &b : m_bindings) {
        // A server names its columns in lower case.
        if (column.compare(QLatin1String(b.column), Qt::CaseInsensitive) == 0)
            return b.control->accessibleName();
    }
    return column;
}

QString ReportBinding::withLabels(QString text) const
{
    for (const Binding &b : m_bindings) {
        const QString quoted = QStringLiteral("“%1”").arg(QLatin1String(b.column));
        if (text.contains(quoted))
            text.replace(quoted, QStringLiteral("“%1”").arg(b.control->accessibleName()));
    }
    return text;
}

ReportEntries ReportBinding::reportEntries() const
{
    fillDeferred();
    ReportEntries entries = printableEntries(formReport(), appClock().now().date());
    entries.softwareLine = appState().options.isPrintSoftMess;
    return entries;
}
