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
                                         std::function<QString(const QString &)> labelOf,
                                         QWidget *owner)
    : QDialog(owner), m_changes(std::move(changeList)), m_labelOf(std::move(labelOf))
{
    setObjectName(QStringLiteral("dlgReportHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("修改记录 - %1").arg(report));

    auto *caption = new QLabel(
        m_changes.isEmpty()
            ? QStringLiteral("服务器上没有这份鉴定报告的修改记录。")
            : QStringLiteral("这份鉴定报告有 %1 条修改记录（最新的在前）：").arg(m_changes.size()),
        this);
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
    auto *valuesCaption = new QLabel(QStringLiteral("改动以前的内容(&V):"), this);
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

    connect(changes, &QTableWidget::currentCellChanged, this, &ReportHistoryDialog::showOldValues);
    if (!m_changes.isEmpty()) changes->setCurrentCell(0, 0);
    changes->setFocus();
}

QString ReportHistoryDialog::oldValuesText(const QString &json,
                                           const std::function<QString(const QString &)> &labelOf)
{
    const QJsonObject row = QJsonDocument::fromJson(json.toUtf8()).object();
    if (row.isEmpty()) return QStringLiteral("（新建的报告，没有改动以前的内容。）");
    QStringList lines;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        // The server's own bookkeeping is no part of the report.
        if (it.key() == QLatin1String("rowid") || it.key() == QLatin1String("row_version"))
            continue;
        const QString label = labelOf ? labelOf(it.key()) : QString();
        const QJsonValue v = it.value();
        const QString value = v.isNull()     ? QStringLiteral("（空）")
                              : v.isDouble() ? QString::number(v.toDouble(), 'g', 15)
                              : v.isBool()
                                  ? (v.toBool() ? QStringLiteral("是") : QStringLiteral("否"))
                                  : v.toVariant().toString();
        lines << QStringLiteral("%1：%2").arg(label.isEmpty() ? it.key() : label, value);
    }
    return lines.join(QLatin1Char('\n'));
}

void ReportHistoryDialog::showOldValues()
{
    const int row = changes->currentRow();
    if (row < 0 || row >= m_changes.size()) {
        oldValues->clear();
        return;
    }
    oldValues->setPlainText(oldValuesText(m_changes.at(row).oldRow, m_labelOf));
}
