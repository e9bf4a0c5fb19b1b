/*
 * Edits the program settings in a two-tab modal dialog. It reads its start values from the
 * settings file and, on 确定, puts them into the application options and writes them back. m_loading
 * marks changes made by code so that the change handlers ignore them. Ticking 默认设置 loads the
 * default values, and changing the auto-open box or the interval by hand unticks it again. The
 * auto-save group stays hidden, but its value is still read and written.
 */
#include "ConfigDialog.h"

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

// Section names of the settings file; FormCreate reads and BitBtn1Click writes under these same
// names.
const QString Commond = QStringLiteral("Commond");
const QString Misc = QStringLiteral("Misc");

} // namespace

bool CheckNumberText(QWidget *field, const QString &text)
{
    // An empty text passes. Anything else must parse as a double, so "3.5" passes while "12a" puts
    // focus back on the field, beeps, shows the error and returns false.
    if (text.isEmpty()) return true;
    bool ok = false;
    text.toDouble(&ok);
    if (ok) return true;
    field->setFocus();
    QApplication::beep();
    prompter().error(QStringLiteral("\"%1\" 不是正确的数字格式!").arg(text));
    return false;
}

TFrm_Config::TFrm_Config(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FRM_Config"));
    setWindowTitle(QStringLiteral("配置"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);

    auto *v = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1);

    auto *common = new QWidget;
    auto *cv = new QVBoxLayout(common);
    chkboxAutoOpenItem = new QCheckBox(QStringLiteral("启动时自动打开最后关闭的数据库"), common);
    chkboxAutoOpenItem->setObjectName(QStringLiteral("chkboxAutoOpenItem"));
    cv->addWidget(chkboxAutoOpenItem);
    GroupBox1 = new QGroupBox(QStringLiteral("自动保存"), common);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *gf = new QFormLayout(GroupBox1);
    SpinEdit_AutoSaveTime = new QSpinBox(GroupBox1);
    SpinEdit_AutoSaveTime->setObjectName(QStringLiteral("SpinEdit_AutoSaveTime"));
    SpinEdit_AutoSaveTime->setRange(1, 30);
    SpinEdit_AutoSaveTime->setAccessibleName(QStringLiteral("自动保存间隔时间(分)"));
    gf->addRow(QStringLiteral("自动保存间隔时间(分)"), SpinEdit_AutoSaveTime);
    cv->addWidget(GroupBox1);
    GroupBox1->hide(); // no action is bound to the timer yet; the value is still kept
    cv->addStretch();
    PageControl1->addTab(common, QStringLiteral("常用"));

    auto *other = new QWidget;
    auto *ov = new QVBoxLayout(other);
    CB_IsPrintSoftMess = new QCheckBox(QStringLiteral("打印软件信息"), other);
    CB_IsPrintSoftMess->setObjectName(QStringLiteral("CB_IsPrintSoftMess"));
    ov->addWidget(CB_IsPrintSoftMess);
    ov->addStretch();
    PageControl1->addTab(other, QStringLiteral("其它"));

    CheckBox_DefaultConfig = new QCheckBox(QStringLiteral("默认设置"), this);
    CheckBox_DefaultConfig->setObjectName(QStringLiteral("CheckBox_DefaultConfig"));
    v->addWidget(CheckBox_DefaultConfig);

    auto *buttons = new QDialogButtonBox(this);
    BitBtn1 = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    v->addWidget(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Config::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject); // Esc and the close box too
    // Unticking changes nothing. Ticking sets 5, auto-open and printing, with m_loading set so
    // that the interval handler does not react.
    connect(CheckBox_DefaultConfig, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!ticked) return;
        m_loading = true;
        SpinEdit_AutoSaveTime->setValue(5);
        chkboxAutoOpenItem->setChecked(true);
        CB_IsPrintSoftMess->setChecked(true);
        m_loading = false;
    });
    connect(chkboxAutoOpenItem, &QCheckBox::toggled, this, [this](bool ticked) {
        // Only this box and the interval untick 默认设置; turning printing off leaves it ticked.
        if (!ticked) CheckBox_DefaultConfig->setChecked(false);
    });
    SpinEdit_AutoSaveTime->installEventFilter(this);
    connect(SpinEdit_AutoSaveTime, &QSpinBox::textChanged, this,
            &TFrm_Config::SpinEdit_AutoSaveTimeChange);
    FormCreate();
    setFixedSize(sizeHint().expandedTo(QSize(360, 200)));
}

void TFrm_Config::FormCreate()
{
    // From the file, not from memory: what the next start will read.
    const IniFile ini(appState().configPath());
    m_loading = true;
    // Missing keys fall back to 5, auto-open on and printing on, the same values the default box
    // sets.
    SpinEdit_AutoSaveTime->setValue(ini.readInteger(Commond, QStringLiteral("AutoSaveTime"), 5));
    chkboxAutoOpenItem->setChecked(ini.readBool(Commond, QStringLiteral("AutoOpenItem"), true));
    CB_IsPrintSoftMess->setChecked(ini.readBool(Misc, QStringLiteral("IsPrintSoftMess"), true));
    // The box starts unticked even when the file holds exactly the default values.
    CheckBox_DefaultConfig->setChecked(false);
    m_loading = false;
}

bool TFrm_Config::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SpinEdit_AutoSaveTime && event->type() == QEvent::FocusIn)
        m_enteredValue = SpinEdit_AutoSaveTime->value();
    return QDialog::eventFilter(watched, event);
}

void TFrm_Config::SpinEdit_AutoSaveTimeChange()
{
    // Ignores values set by code and changes made while the spin box lacks focus.
    if (m_loading || !SpinEdit_AutoSaveTime->hasFocus()) return;
    if (!CheckNumberText(SpinEdit_AutoSaveTime, SpinEdit_AutoSaveTime->cleanText())) {
        m_loading = true;
        SpinEdit_AutoSaveTime->setValue(m_enteredValue);
        m_loading = false;
        return;
    }
    // Worked: entered at 5, typing 7 unticks 默认设置, and going back to 5 does not tick it again.
    if (SpinEdit_AutoSaveTime->value() != m_enteredValue) CheckBox_DefaultConfig->setChecked(false);
}

void TFrm_Config::BitBtn1Click()
{
    AppOptions &options = appState().options;
    options.autoSaveTime = SpinEdit_AutoSaveTime->value();
    options.isPrintSoftMess = CB_IsPrintSoftMess->isChecked(); // the next page drawn follows
    // The interval is multiplied by 216000, so 5 gives 1080000. The signal goes out before the
    // file is written, so the new interval takes effect even when writing fails.
    emit autoSaveIntervalChanged(options.autoSaveTime * 216000);
    // AutoOpenItem is written to the file only, as 1 or 0; no in-memory option takes it.
    const bool stored = guarded([&] {
        IniFile ini(appState().configPath());
        ini.writeStrings(Commond,
                         {{QStringLiteral("AutoSaveTime"), QString::number(options.autoSaveTime)},
                          {QStringLiteral("AutoOpenItem"),
                           QString::number(chkboxAutoOpenItem->isChecked() ? 1 : 0)}});
        ini.writeBool(Misc, QStringLiteral("IsPrintSoftMess"), CB_IsPrintSoftMess->isChecked());
    });
    // A settings file that cannot be written keeps the dialog open with the user's choices.
    if (stored) accept();
}
