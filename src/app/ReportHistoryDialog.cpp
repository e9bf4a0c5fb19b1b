/*
 * Shows the server's change history of one report, newest first, in a read-only table, with the
 * chosen change's old values below it. Each ReportChange carries the report's row before that
 * change as JSON text; what the change led to is the next newer change's old row, or the current
 * report for the newest. oldValuesText compares the two and lists what changed, then the earlier
 * content, split into labelled form fields and other columns. The table's current-cell signal
 * drives showOldValues, and the dialog deletes itself when closed.
 */
#include "ReportHistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

ReportHistoryDialog::ReportHistoryDialog(const QString &report, QList<ReportChange> changeList,
                                         QJsonObject current,
                                         std::function<QString(const QString &)> labelOf,
                                         QWidget *owner)
    : QDialog(owner), m_changes(std::move(changeList)), m_current(std::move(current)),
      m_labelOf(std::move(labelOf))
{
    setObjectName(QStringLiteral("dlgReportHistory"));
    // The dialog frees itself on close, so callers must not touch it after it has been closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("修改记录 - %1").arg(report));

    auto *caption = new QLabel(
        m_changes.isEmpty()
            ? QStringLiteral("服务器上没有这份鉴定报告的修改记录。")
            : QStringLiteral("这份鉴定报告有 %1 条修改记录（最新的在前）：").arg(m_changes.size()),
        this);
    // One row per change, in the order given; the list count is cast to int for Qt's row count.
    changes = new QTableWidget(int(m_changes.size()), 3, this);
    changes->setObjectName(QStringLiteral("tblChanges"));
    changes->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("操作")});
    changes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    changes->setSelectionBehavior(QAbstractItemView::SelectRows);
    changes->setSelectionMode(QAbstractItemView::SingleSelection);
    changes->verticalHeader()->hide();
    changes->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < m_changes.size(); ++i) {
        const ReportChange &c = m_changes.at(i);
        changes->setItem(i, 0, new QTableWidgetItem(c.time));
        changes->setItem(i, 1, new QTableWidgetItem(c.user));
        changes->setItem(i, 2, new QTableWidgetItem(c.operation));
    }
    changes->resizeColumnsToContents();
    caption->setBuddy(changes);
    auto *valuesCaption = new QLabel(QStringLiteral("这次修改(&V):"), this);
    oldValues = new QPlainTextEdit(this);
    oldValues->setObjectName(QStringLiteral("memOldValues"));
    oldValues->setReadOnly(true);
    valuesCaption->setBuddy(oldValues);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭(&C)"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(changes, 1);
    layout->addWidget(valuesCaption);
    layout->addWidget(oldValues, 2);
    layout->addWidget(buttons);
    resize(620, 520);

    // Connected before the first cell is made current, so the newest change's values show as soon
    // as the dialog opens.
    connect(changes, &QTableWidget::currentCellChanged, this, &ReportHistoryDialog::showOldValues);
    // With no changes there is no current cell, and the values box stays empty.
    if (!m_changes.isEmpty()) changes->setCurrentCell(0, 0);
    changes->setFocus();
}

namespace {

// Text that is not a JSON object gives an empty object, which oldValuesText treats like a newly
// created report.
QJsonObject rowOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString valueText(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined()) return {};
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool()) return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    return v.toVariant().toString();
}

// The server's own bookkeeping is no part of the report.
bool isBookkeeping(const QString &column)
{
    return column == QLatin1String("rowid") || column == QLatin1String("row_version");
}

} // namespace

QString ReportHistoryDialog::oldValuesText(const QJsonObject &before, const QJsonObject &after,
                                           const std::function<QString(const QString &)> &labelOf)
{
    // An empty before means the change created the report, so there is nothing earlier to list.
    if (before.isEmpty()) return QStringLiteral("（新建的报告，没有改动以前的内容。）");
    // Falls back to the raw column name when there is no labelOf or it gives an empty label.
    const auto nameOf = [&](const QString &column) {
        const QString label = labelOf ? labelOf(column) : QString();
        return label.isEmpty() ? column : label;
    };
    QStringList changed;
    QStringList named;
    QStringList others; // columns no field of the form shows (page settings and the like)
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (isBookkeeping(it.key())) continue;
        const QString old = valueText(it.value());
        // A changed line needs the column on both sides: before Client "A" and after Client "B"
        // gives "Client：A → B" under Client's label, with an empty side shown as （空）.
        if (!after.isEmpty() && after.contains(it.key())) {
            const QString now = valueText(after.value(it.key()));
            if (now != old)
                changed << QStringLiteral("%1：%2 → %3")
                               .arg(nameOf(it.key()),
                                    old.isEmpty() ? QStringLiteral("（空）") : old,
                                    now.isEmpty() ? QStringLiteral("（空）") : now);
        }
        // Empty old values are left out of the earlier content, although a change from empty still
        // appears in the changed list above.
        if (old.isEmpty()) continue;
        const QString line = QStringLiteral("%1：%2").arg(nameOf(it.key()), old);
        (labelOf && labelOf(it.key()) != it.key() ? named : others) << line;
    }
    QStringList out;
    // The changed section and the others section appear only when they have lines; the
    // earlier-content heading is always written, even when no named value follows it.
    if (!changed.isEmpty())
        out << QStringLiteral("改动的项目（原来 → 改后）：") << changed << QString();
    out << QStringLiteral("改动以前的内容：") << named;
    if (!others.isEmpty()) out << QString() << QStringLiteral("其他（打印设置等）：") << others;
    return out.join(QLatin1Char('\n'));
}

void ReportHistoryDialog::showOldValues()
{
    // An out-of-range or missing current row clears the box, as happens when the table has no
    // rows.
    const int row = changes->currentRow();
    if (row < 0 || row >= m_changes.size()) {
        oldValues->clear();
        return;
    }
    // What the change led to: the state before the next newer change, or the report as now.
    const QJsonObject after = row == 0 ? m_current : rowOf(m_changes.at(row - 1).oldRow);
    // Row 0 is compared with the current report, and row 2 with row 1's old row, because the list
    // runs newest first.
    oldValues->setPlainText(oldValuesText(rowOf(m_changes.at(row).oldRow), after, m_labelOf));
}
