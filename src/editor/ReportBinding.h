#pragma once

#include "PageSettings.h"
#include "Report.h"
#include "ReportControls.h"
#include "ReportEntries.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Dataset;
class QPlainTextEdit;
class QWidget;

// Form and record: moves a ProjectTab row into the report window's controls and back, keeps
// the read-only copies on the report page in step with their intake fields and forms the area
// sum. Tells of every change the user could make, so the window can keep its modified flag.
class ReportBinding : public QObject, public ReportEntrySource
{
    Q_OBJECT

public:
    ReportBinding(const ReportControls &controls, QObject *parent = nullptr);

    // The report into the form, and the form as a report: the one shown with what the user
    // changed of it (its rows and grading are the window's to add).
    void showReport(const Report &report);
    Report formReport() const;
    // A changed form report shown as if the user had typed the changes: every field is filled
    // now, so the copies, the sum and what follows them are current; the list entry follows and
    // the change is told.
    void showEdited(const Report &report);
    // The same through the current row of a dataset.
    void RecordToForm(Dataset &ds);
    void ClearForm();
    void FormToRecord(Dataset &ds);
    // The page settings of the report shown: read with its row, a new report's from config.ini,
    // written into the row with the form.
    const PageSettings &pageSettings() const { return m_pageSettings; }
    // While its window is being opened, changes of the fields are no edits.
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    void setPageSettings(const PageSettings &settings)
    {
        m_pageSettings = settings;
        m_pageSettingsDefaulted = false;
    }
    // Whether the report shown had no page settings of its own (some or all), so that the
    // new report's were taken.
    bool pageSettingsDefaulted() const { return m_pageSettingsDefaulted; }

    // The text a field shows for a ProjectTab column (the report page's copy of a mirrored pair).
    // Only text fields; dates are not included.
    QString textOf(const QString &column) const;

    // The label a user sees for a ProjectTab column ("其它" for BuildAreaOther).
    QString columnLabel(const QString &column) const;
    // An error text with every quoted column name replaced by its label.
    QString withLabels(QString text) const;

    void UpdateAreaSum();

    ReportEntries reportEntries() const override;

    // Fills the fields left out of view by RecordToForm; each reader of the form (and a field's
    // first showing) calls it, so what they find is the report shown.
    void fillDeferred() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A bound control changed (also while a report is being loaded).
    void changed();
    // The number, client, address or owner of the shown report was typed (list column, text).
    void entryTextChanged(int column, const QString &text);

private:
    enum class Kind
    {
        Text,
        Mirror,
        TrustDate,
        Date,
        Area,
        Memo,
        Combo
    };
    struct Binding
    {
        const char *column;
        QWidget *control;
        Kind kind;
        QLineEdit *copy = nullptr; // read-only copy on the report page
    };

    void attachChangeHandlers();
    // 合计 from the five floor areas as they stand.
    void formAreaSum();
    // Runs `fill` now when `field` is in view and nothing bids it wait, else when it is shown
    // or the form is read. `text`: the text `fill` puts in the field, which lets the form be
    // read without filling it. Returns whether it ran now.
    bool fillOrDefer(QWidget *field, std::function<void()> fill, bool wait = false,
                     std::optional<QString> text = std::nullopt);
    // What a field shows, or will show once filled: its text, from what is pending where that
    // is known exactly, else filled first.
    QString shownText(QWidget *field) const;
    // What the form says a field holds: its text, or the stored text it shows only the
    // beginning of.
    QString formText(QWidget *field) const;
    void noteCut(QWidget *field, const QString &text);
    void fillDeferredOf(const QWidget *field) const;
    // A field changed by other means keeps that text.
    void dropDeferred(const QWidget *field);
    // The text an area column is shown as, and its tooltip (what the stored value is when it
    // is no number); remembers an area that cannot be shown so that saving keeps it.
    QString areaShown(const ReportArea &area, QWidget *control, QString *tip);
    void putMemo(QPlainTextEdit *memo, const QString &text);
    void edited();

    const ReportControls &c;
    QVector<Binding> m_bindings;
    Report m_shown; // as put in the form
    PageSettings m_pageSettings;
    bool m_pageSettingsDefaulted = false;
    bool m_loading = true;
    QHash<const QWidget *, QDateTime> m_unreadDates; // pickers showing "now" for a stored non-date
    QHash<const QWidget *, QString> m_unreadAreas;   // areas showing an error for a non-finite one
    QHash<const QWidget *, QString> m_cutTexts;      // stored texts longer than their field shows
    // Fields out of view and what fills them, in the order they were set: moving to the next
    // report would otherwise lay out the texts of two hidden pages each time.
    struct Deferred
    {
        const QWidget *field;
        std::function<void()> fill;
        std::optional<QString> text;
    };
    mutable std::vector<Deferred> m_deferred;
    mutable bool m_filling = false; // deferred fields being filled: no edits
    bool m_putting = false;         // RecordToForm at work
};
