/*
 * Builds the modal "配置" dialog and fills its fields from config.ini on disk. On 确定 it puts the
 * interval and the print option into the shared options, emits the new interval in milliseconds,
 * and writes the three settings back. m_loading marks changes the dialog makes itself so that the
 * field handlers ignore them. The event filter records the interval at focus-in, so a rejected
 * edit can be rolled back and a real change can untick 默认设置. Ticking 默认设置 sets 5 minutes and ticks
 * both boxes; unticking the auto-open box or changing the interval unticks it again.
 */
#include "OptionsDialog.h"

#include "AppState.h"
#include "Guard.h"
#include "IniFile.h"
#include "Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Section names in config.ini, shared by the reads in showOptions and the writes in storeOptions.
const QString Commond = QStringLiteral("Commond");
const QString Misc = QStringLiteral("Misc");

} // namespace

bool CheckNumberText(QWidget *field, const QString &text)
{
    // A cleared field counts as valid and is not reported.
    if (text.isEmpty()) return true;
    bool ok = false;
    // Only whether the text parses as a number matters; the value itself is dropped, so "12" and
    // "1.5" pass and "1a" fails.
    text.toDouble(&ok);
    if (ok) return true;
    field->setFocus();
    QApplication::beep();
    prompter().error(QStringLiteral("\"%1\" 不是正确的数字格式!").arg(text));
    return false;
}

OptionsDialog::OptionsDialog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FRM_Config"));
    setWindowTitle(QStringLiteral("配置"));
    // The dialog deletes itself when it closes, so callers must not use it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);

    auto *v = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(tabs);

    auto *common = new QWidget;
    auto *cv = new QVBoxLayout(common);
    chkboxAutoOpenItem = new QCheckBox(QStringLiteral("启动时自动打开最后关闭的数据库"), common);
    chkboxAutoOpenItem->setObjectName(QStringLiteral("chkboxAutoOpenItem"));
    cv->addWidget(chkboxAutoOpenItem);
    autoSaveGroup = new QGroupBox(QStringLiteral("自动保存"), common);
    autoSaveGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *gf = new QFormLayout(autoSaveGroup);
    autoSaveMinutes = new QSpinBox(autoSaveGroup);
    autoSaveMinutes->setObjectName(QStringLiteral("SpinEdit_AutoSaveTime"));
    // A stored value outside 1 to 30 is clamped on display, so 0 from the file shows as 1, and
    // that is what 确定 then stores.
    autoSaveMinutes->setRange(1, 30);
    autoSaveMinutes->setAccessibleName(QStringLiteral("自动保存间隔时间(分)"));
    gf->addRow(QStringLiteral("自动保存间隔时间(分)"), autoSaveMinutes);
    cv->addWidget(autoSaveGroup);
    autoSaveGroup->setToolTip(QStringLiteral("修改过的报告每隔这么多分钟自动保存一次，"
                                             "与“保存”相同；不成功时在状态栏说明原因。"));
    cv->addStretch();
    tabs->addTab(common, QStringLiteral("常用"));

    auto *other = new QWidget;
    auto *ov = new QVBoxLayout(other);
    CB_IsPrintSoftMess = new QCheckBox(QStringLiteral("打印软件信息"), other);
    CB_IsPrintSoftMess->setObjectName(QStringLiteral("CB_IsPrintSoftMess"));
    ov->addWidget(CB_IsPrintSoftMess);
    ov->addStretch();
    tabs->addTab(other, QStringLiteral("其它"));

    useDefaultsBox = new QCheckBox(QStringLiteral("默认设置"), this);
    useDefaultsBox->setObjectName(QStringLiteral("CheckBox_DefaultConfig"));
    v->addWidget(useDefaultsBox);

    auto *buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    okButton->setDefault(true);
    cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    v->addWidget(buttons);

    // 确定 does not accept directly; storeOptions closes the dialog only once the file was written.
    connect(okButton, &QPushButton::clicked, this, &OptionsDialog::storeOptions);
    connect(cancelButton, &QPushButton::clicked, this,
            &QDialog::reject); // Esc and the close box too
    // m_loading keeps autoSaveTimeChanged from treating these settings as user edits. Setting the
    // auto-open box to true does not trigger its unticking handler, so 默认设置 stays ticked.
    connect(useDefaultsBox, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!ticked) return;
        m_loading = true;
        autoSaveMinutes->setValue(5);
        chkboxAutoOpenItem->setChecked(true);
        CB_IsPrintSoftMess->setChecked(true);
        m_loading = false;
    });
    connect(chkboxAutoOpenItem, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!ticked) useDefaultsBox->setChecked(false);
    });
    autoSaveMinutes->installEventFilter(this);
    connect(autoSaveMinutes, &QSpinBox::textChanged, this, &OptionsDialog::autoSaveTimeChanged);
    showOptions();
    // The size follows the layout's hint but is never smaller than 360 by 200, and the user cannot
    // resize it.
    setFixedSize(sizeHint().expandedTo(QSize(360, 200)));
}

void OptionsDialog::showOptions()
{
    // From the file, not from memory: what the next start will read.
    const IniFile ini(appState().configPath());
    m_loading = true;
    // The fallbacks 5, true and true are the same values the 默认设置 box sets.
    autoSaveMinutes->setValue(ini.readInteger(Commond, QStringLiteral("AutoSaveTime"), 5));
    chkboxAutoOpenItem->setChecked(ini.readBool(Commond, QStringLiteral("AutoOpenItem"), true));
    CB_IsPrintSoftMess->setChecked(ini.readBool(Misc, QStringLiteral("IsPrintSoftMess"), true));
    // The box always starts unticked, even when the stored values equal the defaults.
    useDefaultsBox->setChecked(false);
    m_loading = false;
}

bool OptionsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The value at focus-in is what a rejected edit rolls back to and what a change is compared
    // against.
    if (watched == autoSaveMinutes && event->type() == QEvent::FocusIn)
        m_enteredValue = autoSaveMinutes->value();
    return QDialog::eventFilter(watched, event);
}

void OptionsDialog::autoSaveTimeChanged()
{
    // Only changes made while the field has focus count; loading, defaults and rollbacks are
    // skipped.
    if (m_loading || !autoSaveMinutes->hasFocus()) return;
    if (!CheckNumberText(autoSaveMinutes, autoSaveMinutes->cleanText())) {
        m_loading = true;
        // m_loading stops this rollback from running the handler again.
        autoSaveMinutes->setValue(m_enteredValue);
        m_loading = false;
        return;
    }
    // Going from 5 to 10 unticks 默认设置; returning to the focus-in value does not tick it again.
    if (autoSaveMinutes->value() != m_enteredValue) useDefaultsBox->setChecked(false);
}

void OptionsDialog::storeOptions()
{
    // Memory changes before the file is written, so the new interval and print option take effect
    // even when writing fails. AutoOpenItem goes only to the file.
    AppOptions &options = appState().options;
    options.autoSaveTime = autoSaveMinutes->value();
    options.isPrintSoftMess = CB_IsPrintSoftMess->isChecked(); // the next page drawn follows
    // Minutes to milliseconds: 5 becomes 300000.
    emit autoSaveIntervalChanged(options.autoSaveTime * 60000);
    const bool stored = guarded([&] {
        IniFile ini(appState().configPath());
        // AutoOpenItem is written as the text 1 or 0 together with the interval in one call.
        ini.writeStrings(Commond,
                         {{QStringLiteral("AutoSaveTime"), QString::number(options.autoSaveTime)},
                          {QStringLiteral("AutoOpenItem"),
                           QString::number(chkboxAutoOpenItem->isChecked() ? 1 : 0)}});
        ini.writeBool(Misc, QStringLiteral("IsPrintSoftMess"), CB_IsPrintSoftMess->isChecked());
    });
    // A settings file that cannot be written keeps the dialog open with the user's choices.
    if (stored) accept();
}
