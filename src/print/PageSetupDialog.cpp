/*
 * A modal page-setup dialog that edits a copy of a report's PageSettings across five tabs of spin
 * boxes, plus a photos-per-page choice stored separately. The constructor builds every widget,
 * then shows the settings, so the fields exist before they are filled. Fields reach m_settings
 * only through TakePageSettings on OK or on saving defaults. Paper, orientation and size edits
 * also write m_settings directly and reprogram the printer through InitPrinter to measure the
 * page. reject restores the printer from m_settingsOnOpen. m_showing marks changes made by code,
 * so orientation toggles from them are ignored. Four fields are validated when they lose focus,
 * through an event filter. editReport is the entry point that runs the dialog and hands accepted
 * settings back to the report.
 */
#include "PageSetupDialog.h"

#include "AppError.h"
#include "FormPage.h"
#include "Guard.h"
#include "PrinterSetup.h"
#include "Prompter.h"
#include "Rounding.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shown as the paper name once a typed width or height differs from the saved one, and
// sizeFieldEntered compares against it.
const QString CustomPaper = QStringLiteral("自定义纸张");

int rounded(double v)
{
    return static_cast<int>(bankersRound(v));
}

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// A sheet of paper for the orientation group, upright or lying.
QPixmap sheetPicture(bool landscape)
{
    // Both sheets share one 28×19 rectangle, turned. Text lines every 3 pixels, inset 3 on each
    // side, fill the sheet; for the portrait sheet (top 2, bottom 29) they fall at y 6, 9 … 24,
    // seven lines.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRect sheet = landscape ? QRect(2, 7, 28, 19) : QRect(7, 2, 19, 28);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(Qt::darkGray, 1));
    for (int y = sheet.top() + 4; y < sheet.bottom() - 2; y += 3)
        p.drawLine(sheet.left() + 3, y, sheet.right() - 3, y);
    return pixmap;
}

} // namespace

// m_settingsOnOpen stays as it was opened, so restorePrinter can put the printer back. All editing
// goes into m_settings.
PageSetupDialog::PageSetupDialog(const PageSettings &settings, QWidget *parent)
    : QDialog(parent), m_settingsOnOpen(settings), m_settings(settings)
{
    setObjectName(QStringLiteral("Frm_PageSetup"));
    setWindowTitle(S("页面设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // Children are placed at fixed pixel positions: the tabs span x 8 to 432, and the buttons span
    // x 442 to 530 within the 539-pixel width.
    setFixedSize(539, 274);
    buildPages();

    ShowPageSettings();
    // Remembered so that keepPhotosPerPage writes only when the choice changes.
    m_photosPerPageOnOpen = LoadPhotosPerPage();
    showPhotosPerPage(m_photosPerPageOnOpen);
    showOrientationPicture();
    updateFormFitNote();
}

PageSetupDialog::~PageSetupDialog() = default;

namespace {

// A labelled spin edit in a row of a grid (with "毫米" after it for a length).
void addSpin(QWidget *parent, QGridLayout *grid, int row, QSpinBox *&member, const char *name,
             const char *label, bool mm)
{
    const QString caption = S(label);
    auto *l = new QLabel(caption, parent);
    member = new QSpinBox(parent);
    member->setObjectName(QString::fromUtf8(name));
    member->setAccelerated(true);
    member->setMinimumWidth(80);
    // The accessible name drops the caption's last character, the colon: "宽度:" gives "宽度".
    member->setAccessibleName(caption.left(caption.size() - 1).trimmed());
    l->setBuddy(member);
    grid->addWidget(l, row, 0);
    grid->addWidget(member, row, 1);
    if (mm) grid->addWidget(new QLabel(S("毫米"), parent), row, 2);
}

// A column of labelled spin edits on the left of a tab page; the right side is kept for the
// thumbnail.
QGridLayout *fieldColumn(QWidget *parent, const QRect &geometry)
{
    // Column 3 takes all the stretch, so label, spin and unit in columns 0 to 2 stay packed to the
    // left.
    auto *box = new QWidget(parent);
    box->setGeometry(geometry);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(3, 1);
    return grid;
}

} // namespace

void PageSetupDialog::buildPages()
{
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("PageControl1"));
    tabs->setGeometry(8, 8, 424, 258);

    // Each page is created without a parent, and addTab takes it into the tab widget. The tabs
    // must exist before the build functions below, which place widgets on them.
    auto page = [&](QWidget *&member, const char *name, const char *caption) {
        member = new QWidget;
        member->setObjectName(QString::fromUtf8(name));
        tabs->addTab(member, S(caption));
    };
    page(paperTab, "TabSheet1", "页面大小");
    page(marginsTab, "TabSheet2", "页边距");
    page(coverTab, "TabSheet3", "封面设置");
    page(rowsTab, "TabSheet4", "表格行高/字符数");
    page(columnsTab, "TabSheet5", "表格栏宽");
    buildPaperTab();
    buildMarginsTab();
    buildCoverTab();
    buildRowsTab();
    buildColumnsTab();
    // The form-fit panel goes onto paperTab, so it needs buildPaperTab first. connectFields needs
    // every widget, and setFieldRanges comes last.
    buildFormFitPanel();
    buildButtons();
    connectFields();
    setFieldRanges();
}

void PageSetupDialog::buildPaperTab()
{
    QGridLayout *grid = fieldColumn(paperTab, QRect(12, 8, 225, 118));
    auto *l = new QLabel(S("纸张大小:"), paperTab);
    CBB_PageStyle = new QComboBox(paperTab);
    CBB_PageStyle->setObjectName(QStringLiteral("CBB_PageStyle"));
    // setPageStyleText adds any other name found in a report after these three.
    CBB_PageStyle->addItems({QStringLiteral("B5"), QStringLiteral("A4"), CustomPaper});
    CBB_PageStyle->setAccessibleName(S("纸张大小"));
    l->setBuddy(CBB_PageStyle);
    grid->addWidget(l, 0, 0);
    grid->addWidget(CBB_PageStyle, 0, 1, 1, 2);
    addSpin(paperTab, grid, 1, SPE_PageWidth, "SPE_PageWidth", "宽度:", true);
    addSpin(paperTab, grid, 2, SPE_PageHeight, "SPE_PageHeight", "高度:", true);
    auto *photosLabel = new QLabel(S("每页照片(&Z):"), paperTab);
    cbbPhotosPerPage = new QComboBox(paperTab);
    cbbPhotosPerPage->setObjectName(QStringLiteral("cbbPhotosPerPage"));
    // The item data 2 and 4 is what photosPerPage reads and showPhotosPerPage looks up.
    cbbPhotosPerPage->addItem(S("2张"), 2);
    cbbPhotosPerPage->addItem(S("4张"), 4);
    cbbPhotosPerPage->setAccessibleName(S("每页照片"));
    cbbPhotosPerPage->setToolTip(S("附：现场照片每页印几张照片（上下两张，或两行各两张）"));
    photosLabel->setBuddy(cbbPhotosPerPage);
    grid->addWidget(photosLabel, 3, 0);
    grid->addWidget(cbbPhotosPerPage, 3, 1, 1, 2);

    auto *group = new QGroupBox(S("方向"), paperTab);
    group->setGeometry(12, 130, 225, 86);
    // Both pictures sit at the same spot; showOrientationPicture shows only the one that matches.
    portraitPicture = new QLabel(group);
    portraitPicture->setObjectName(QStringLiteral("Image1"));
    portraitPicture->setPixmap(sheetPicture(false));
    portraitPicture->setGeometry(16, 30, 32, 32);
    landscapePicture = new QLabel(group);
    landscapePicture->setObjectName(QStringLiteral("Image2"));
    landscapePicture->setPixmap(sheetPicture(true));
    landscapePicture->setGeometry(16, 30, 32, 32);
    RB_Portrait = new QRadioButton(S("纵向"), group);
    RB_Portrait->setObjectName(QStringLiteral("RB_Portrait"));
    RB_Portrait->setGeometry(70, 24, 120, 24);
    RB_Landscape = new QRadioButton(S("横向"), group);
    RB_Landscape->setObjectName(QStringLiteral("RB_Landscape"));
    RB_Landscape->setGeometry(70, 52, 120, 24);
}

void PageSetupDialog::buildMarginsTab()
{
    QGridLayout *grid = fieldColumn(marginsTab, QRect(12, 12, 225, 120));
    addSpin(marginsTab, grid, 0, SPE_TopMargin, "SPE_TopMargin", "上边距:", true);
    addSpin(marginsTab, grid, 1, SPE_BottomMargin, "SPE_BottomMargin", "下边距:", true);
    addSpin(marginsTab, grid, 2, SPE_LeftMargin, "SPE_LeftMargin", "左边距:", true);
    addSpin(marginsTab, grid, 3, SPE_RightMargin, "SPE_RightMargin", "右边距:", true);
    auto *group = new QGroupBox(S("距边界"), marginsTab);
    group->setGeometry(12, 145, 225, 60);
    auto *inner = new QGridLayout(group);
    inner->setColumnStretch(3, 1);
    addSpin(group, inner, 0, SPE_FooterMargin, "SPE_FooterMargin", "页脚:", true);
}

void PageSetupDialog::buildCoverTab()
{
    auto *offsets = new QGroupBox(S("文字偏移"), coverTab);
    offsets->setGeometry(12, 8, 225, 118);
    auto *grid = new QGridLayout(offsets);
    grid->setColumnStretch(3, 1);
    addSpin(offsets, grid, 0, SPE_CovOffsetRightSpace, "SPE_CovOffsetRightSpace", "向右:", true);
    addSpin(offsets, grid, 1, SPE_CovOffsetBottomSpace, "SPE_CovOffsetBottomSpace", "向下:", true);
    addSpin(offsets, grid, 2, SPE_CovRowSpace, "SPE_CovRowSpace", "行距调整:", true);
    auto *choice = new QGroupBox(S("打印选择"), coverTab);
    choice->setGeometry(12, 130, 225, 90);
    auto *box = new QVBoxLayout(choice);
    CLB_CovPrintSel = new QListWidget(choice);
    CLB_CovPrintSel->setObjectName(QStringLiteral("CLB_CovPrintSel"));
    CLB_CovPrintSel->setAccessibleName(S("打印选择"));
    // The order matters: index 0, 1 and 2 map to CovPrnSelAppraisor, CovPrnSelAssessor and
    // CovPrnSelAuthorizedMan in ShowPageSettings and TakePageSettings.
    for (const char *item : {"鉴定人", "审核人", "审定人"}) {
        auto *entry = new QListWidgetItem(S(item), CLB_CovPrintSel);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    box->addWidget(CLB_CovPrintSel);
}

void PageSetupDialog::buildRowsTab()
{
    auto *group = new QGroupBox(S("表格行高"), rowsTab);
    group->setGeometry(12, 8, 225, 150);
    auto *grid = new QGridLayout(group);
    grid->setColumnStretch(3, 1);
    addSpin(group, grid, 0, SPE_ApprCircsRowCount, "SPE_ApprCircsRowCount", "检查情况:", true);
    addSpin(group, grid, 1, SPE_ShatterReason_RowLine, "SPE_ShatterReason_RowLine",
            "损坏原因分析:", true);
    addSpin(group, grid, 2, SPE_ApprConclusionRowLine, "SPE_ApprConclusionRowLine",
            "鉴定结论:", true);
    addSpin(group, grid, 3, SPE_DisposalAdviRowLine, "SPE_DisposalAdviRowLine", "处理建议:", true);
    QGridLayout *rest = fieldColumn(rowsTab, QRect(24, 168, 213, 30));
    addSpin(rowsTab, rest, 0, SPE_RowMaxCharCount, "SPE_RowMaxCharCount", "每行字符数:", false);
}

void PageSetupDialog::buildColumnsTab()
{
    auto *heading = new QLabel(S("表格栏宽"), columnsTab);
    heading->setGeometry(12, 12, 200, 20);
    QGridLayout *grid = fieldColumn(columnsTab, QRect(12, 40, 225, 60));
    addSpin(columnsTab, grid, 0, SPE_ClientWidth, "SPE_ClientWidth", "委托人:", true);
    addSpin(columnsTab, grid, 1, SPE_PhoneWidth, "SPE_PhoneWidth", "电话:", true);
}

// The thumbnail of the page's shape and the note when the report form runs past the paper.
void PageSetupDialog::buildFormFitPanel()
{
    // One preview and one note panel are made. moveThumbnailToCurrentTab carries them to whichever
    // tab is shown.
    GB_Preview = new QGroupBox(S("预览"), paperTab);
    GB_Preview->setObjectName(QStringLiteral("GB_Preview"));
    GB_Preview->setGeometry(248, 12, 157, 105);
    thumbnail = new QLabel(GB_Preview);
    thumbnail->setObjectName(QStringLiteral("Img"));
    thumbnail->setAccessibleName(S("页面预览"));

    FormFitPanel = new QWidget(paperTab);
    FormFitPanel->setObjectName(QStringLiteral("FormFitPanel"));
    FormFitPanel->setGeometry(248, 122, 157, 100);
    auto *fitLayout = new QVBoxLayout(FormFitPanel);
    fitLayout->setContentsMargins(0, 0, 0, 0);
    LabFormFit = new QLabel(FormFitPanel);
    LabFormFit->setObjectName(QStringLiteral("LabFormFit"));
    LabFormFit->setWordWrap(true);
    LabFormFit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        QPalette warn = LabFormFit->palette();
        warn.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
        LabFormFit->setPalette(warn);
    }
    BBT_FitPaper = new QPushButton(S("适合纸张"), FormFitPanel);
    BBT_FitPaper->setObjectName(QStringLiteral("BBT_FitPaper"));
    // With autoDefault off, Enter in a field goes to OK, the only default button.
    BBT_FitPaper->setAutoDefault(false);
    BBT_FitPaper->setToolTip(S("按纸张大小和页边距设定委托人、电话栏宽和四个表格行高，"
                               "使鉴定报告表正好放在纸张内"));
    fitLayout->addWidget(LabFormFit, 1);
    fitLayout->addWidget(BBT_FitPaper, 0, Qt::AlignLeft);
}

void PageSetupDialog::buildButtons()
{
    auto button = [&](QPushButton *&member, const char *name, const char *caption, int y) {
        member = new QPushButton(S(caption), this);
        member->setObjectName(QString::fromUtf8(name));
        member->setGeometry(442, y, 88, 26);
    };
    button(BBT_OK, "BBT_OK", "确定", 30);
    button(BBT_Cancel, "BBT_Cancel", "取消", 62);
    button(BBT_Printer, "BBT_Printer", "打印机...", 110);
    button(BBT_Default, "BBT_Default", "默认...", 142);
    button(BBT_InitValue, "BBT_InitValue", "初始值...", 174);
    BBT_OK->setDefault(true);
    for (QPushButton *b : {BBT_Cancel, BBT_Printer, BBT_Default, BBT_InitValue})
        b->setAutoDefault(false);
}

void PageSetupDialog::connectFields()
{
    connect(BBT_OK, &QPushButton::clicked, this, &PageSetupDialog::acceptSettings);
    connect(BBT_Cancel, &QPushButton::clicked, this, &PageSetupDialog::cancelSettings);
    connect(BBT_Printer, &QPushButton::clicked, this, &PageSetupDialog::choosePrinter);
    connect(BBT_Default, &QPushButton::clicked, this, &PageSetupDialog::takeDefaults);
    connect(BBT_InitValue, &QPushButton::clicked, this, &PageSetupDialog::takeInitialValues);
    // activated fires only on a user's choice, so setPageStyleText changing the index does not
    // rematch the printer.
    connect(CBB_PageStyle, qOverload<int>(&QComboBox::activated), this,
            &PageSetupDialog::paperChosen);
    connect(tabs, &QTabWidget::currentChanged, this, &PageSetupDialog::tabChanged);
    connect(BBT_FitPaper, &QPushButton::clicked, this, &PageSetupDialog::fitToPaperPressed);
    // These are exactly the twelve fields settingsInFields reads, so any change to them recomputes
    // the note.
    for (QSpinBox *field :
         {SPE_PageWidth, SPE_PageHeight, SPE_TopMargin, SPE_BottomMargin, SPE_LeftMargin,
          SPE_RightMargin, SPE_ApprCircsRowCount, SPE_ShatterReason_RowLine,
          SPE_ApprConclusionRowLine, SPE_DisposalAdviRowLine, SPE_ClientWidth, SPE_PhoneWidth})
        connect(field, qOverload<int>(&QSpinBox::valueChanged), this,
                &PageSetupDialog::updateFormFitNote);
    // toggled fires on both buttons when the choice moves. Only the button turned on acts, so a
    // switch runs orientationEntered once.
    connect(RB_Portrait, &QRadioButton::toggled, this, [this](bool on) {
        if (on) orientationEntered(false);
    });
    connect(RB_Landscape, &QRadioButton::toggled, this, [this](bool on) {
        if (on) orientationEntered(true);
    });
    // Only these four fields have checks on leaving, which exitCheck dispatches.
    for (QSpinBox *field :
         {SPE_PageWidth, SPE_PageHeight, SPE_ApprCircsRowCount, SPE_RowMaxCharCount})
        field->installEventFilter(this);
}

void PageSetupDialog::setFieldRanges()
{
    // Each field takes what its page setting allows. A field with a smallest value above zero
    // also takes the smaller numbers, so that leaving it can say what is wrong.
    const std::pair<QSpinBox *, int> fields[] = {{SPE_PageWidth, 1},
                                                 {SPE_PageHeight, 2},
                                                 {SPE_TopMargin, 4},
                                                 {SPE_BottomMargin, 5},
                                                 {SPE_LeftMargin, 6},
                                                 {SPE_RightMargin, 7},
                                                 {SPE_FooterMargin, 8},
                                                 {SPE_CovOffsetRightSpace, 9},
                                                 {SPE_CovOffsetBottomSpace, 10},
                                                 {SPE_CovRowSpace, 11},
                                                 {SPE_ApprCircsRowCount, 15},
                                                 {SPE_ShatterReason_RowLine, 16},
                                                 {SPE_ApprConclusionRowLine, 17},
                                                 {SPE_DisposalAdviRowLine, 18},
                                                 {SPE_RowMaxCharCount, 19},
                                                 {SPE_ClientWidth, 20},
                                                 {SPE_PhoneWidth, 21}};
    // The numbers above are PageSettings indices, also used by limitCheck. With a minimum of 10,
    // the range becomes 0 to the maximum, so 5 can be typed and limitCheck then refuses it.
    for (const auto &[field, i] : fields) {
        const PageSettings::Range &r = PageSettings::range(i);
        field->setRange(qMin(0, r.minimum), r.maximum);
    }
}

void PageSetupDialog::setPageStyleText(const QString &style)
{
    // A paper name of an older report that is not in the list stays as it is.
    if (CBB_PageStyle->findText(style) < 0) CBB_PageStyle->addItem(style);
    // The text is looked up again because addItem may just have appended it.
    CBB_PageStyle->setCurrentIndex(CBB_PageStyle->findText(style));
}

void PageSetupDialog::ShowPageSettings()
{
    // Setting the radio buttons below would otherwise run orientationEntered and swap width and
    // height. valueChanged still updates the fit note.
    m_showing = true;
    const PageSettings &s = m_settings;
    setPageStyleText(s.PageStyle);
    SPE_PageWidth->setValue(s.PageWidth);
    SPE_PageHeight->setValue(s.PageHeight);
    RB_Portrait->setChecked(s.PageOrientation == 0);
    RB_Landscape->setChecked(s.PageOrientation != 0);
    SPE_TopMargin->setValue(s.TopMargin);
    SPE_BottomMargin->setValue(s.BottomMargin);
    SPE_LeftMargin->setValue(s.LeftMargin);
    SPE_RightMargin->setValue(s.RightMargin);
    SPE_FooterMargin->setValue(s.FooterMargin);
    SPE_CovOffsetRightSpace->setValue(s.CovOffsetRightSpace);
    SPE_CovOffsetBottomSpace->setValue(s.CovOffsetBottomSpace);
    SPE_CovRowSpace->setValue(s.CovRowSpace);
    const int selections[] = {s.CovPrnSelAppraisor, s.CovPrnSelAssessor, s.CovPrnSelAuthorizedMan};
    // Any nonzero stored value shows as checked, and TakePageSettings writes back 1 or 0.
    for (int i = 0; i < 3; ++i)
        CLB_CovPrintSel->item(i)->setCheckState(selections[i] != 0 ? Qt::Checked : Qt::Unchecked);
    SPE_ApprCircsRowCount->setValue(s.ApprCircsRowCount);
    SPE_ShatterReason_RowLine->setValue(s.ShatterReasonRowCount);
    SPE_ApprConclusionRowLine->setValue(s.ApprConclusionRowCount);
    SPE_DisposalAdviRowLine->setValue(s.DisposalAdviRowCount);
    SPE_RowMaxCharCount->setValue(s.RowMaxCharCount);
    SPE_ClientWidth->setValue(s.ClientWidth);
    SPE_PhoneWidth->setValue(s.PhoneWidth);
    m_showing = false;
}

bool PageSetupDialog::TakePageSettings()
{
    try {
        PageSettings &s = m_settings;
        s.PageStyle = CBB_PageStyle->currentText();
        s.PageWidth = SPE_PageWidth->value();
        s.PageHeight = SPE_PageHeight->value();
        // 0 stands for portrait and 1 for landscape, as in ShowPageSettings.
        s.PageOrientation = RB_Portrait->isChecked() ? 0 : 1;
        s.TopMargin = SPE_TopMargin->value();
        s.BottomMargin = SPE_BottomMargin->value();
        s.LeftMargin = SPE_LeftMargin->value();
        s.RightMargin = SPE_RightMargin->value();
        s.FooterMargin = SPE_FooterMargin->value();
        s.CovOffsetRightSpace = SPE_CovOffsetRightSpace->value();
        s.CovOffsetBottomSpace = SPE_CovOffsetBottomSpace->value();
        s.CovRowSpace = SPE_CovRowSpace->value();
        auto checked = [this](int i) {
            return CLB_CovPrintSel->item(i)->checkState() == Qt::Checked ? 1 : 0;
        };
        s.CovPrnSelAppraisor = checked(0);
        s.CovPrnSelAssessor = checked(1);
        s.CovPrnSelAuthorizedMan = checked(2);
        s.ApprCircsRowCount = SPE_ApprCircsRowCount->value();
        s.ShatterReasonRowCount = SPE_ShatterReason_RowLine->value();
        s.ApprConclusionRowCount = SPE_ApprConclusionRowLine->value();
        s.DisposalAdviRowCount = SPE_DisposalAdviRowLine->value();
        s.RowMaxCharCount = SPE_RowMaxCharCount->value();
        s.ClientWidth = SPE_ClientWidth->value();
        s.PhoneWidth = SPE_PhoneWidth->value();
        return true;
    } catch (...) {
        // Returning false keeps the dialog open and stops saving defaults.
        prompter().error(withCaughtReason(S("页面设置数据赋值到变量错误!")));
        return false;
    }
}

void PageSetupDialog::MatchPaperToPrinter()
{
    PageSettings &live = m_settings;
    live.PageStyle = CBB_PageStyle->currentText();
    live.PageWidth = SPE_PageWidth->value();
    live.PageHeight = SPE_PageHeight->value();
    // Set before InitPrinter, so a later Cancel puts back the paper the report was opened with.
    m_printerChanged = true;
    InitPrinter(live.PageStyle, live.PageWidth, live.PageHeight, live.PageOrientation);
    int dpiX = 0;
    int dpiY = 0;
    // A failed resolution query leaves both at 0, and MeasurePrinterPage is still called with
    // them.
    try {
        GetPrinterResolution(dpiX, dpiY);
    } catch (...) {
        // measuring says so
    }
    int width = live.PageWidth;
    int height = live.PageHeight;
    // The printer's measured size replaces the typed size in m_settings and in the fields.
    MeasurePrinterPage(dpiX, dpiY, width, height);
    live.PageWidth = width;
    live.PageHeight = height;
    m_showing = true;
    SPE_PageWidth->setValue(width);
    SPE_PageHeight->setValue(height);
    m_showing = false;
}

void PageSetupDialog::moveThumbnailToCurrentTab()
{
    // setParent hides a widget, so it is shown again after moving. The positions repeat those in
    // buildFormFitPanel.
    GB_Preview->hide();
    GB_Preview->setParent(tabs->currentWidget());
    GB_Preview->move(248, 12);
    GB_Preview->show();
    FormFitPanel->setParent(tabs->currentWidget());
    FormFitPanel->move(248, 122);
    FormFitPanel->show();
}

PageSettings PageSetupDialog::settingsInFields() const
{
    // Starts from m_settings and overlays the unsaved field values, leaving m_settings untouched,
    // so the note follows edits before OK.
    PageSettings s = m_settings;
    s.PageWidth = SPE_PageWidth->value();
    s.PageHeight = SPE_PageHeight->value();
    s.TopMargin = SPE_TopMargin->value();
    s.BottomMargin = SPE_BottomMargin->value();
    s.LeftMargin = SPE_LeftMargin->value();
    s.RightMargin = SPE_RightMargin->value();
    s.ApprCircsRowCount = SPE_ApprCircsRowCount->value();
    s.ShatterReasonRowCount = SPE_ShatterReason_RowLine->value();
    s.ApprConclusionRowCount = SPE_ApprConclusionRowLine->value();
    s.DisposalAdviRowCount = SPE_DisposalAdviRowLine->value();
    s.ClientWidth = SPE_ClientWidth->value();
    s.PhoneWidth = SPE_PhoneWidth->value();
    return s;
}

void PageSetupDialog::updateFormFitNote()
{
    const QString note = formFitNote(settingsInFields());
    // An empty note clears the label. The tooltip repeats the text for when it is wrapped or cut
    // off.
    LabFormFit->setText(note.isEmpty() ? QString()
                                       : S("鉴定报告表放不下：") + note + S("。可按“适合纸张”。"));
    LabFormFit->setToolTip(LabFormFit->text());
}

void PageSetupDialog::fitToPaperPressed()
{
    PageSettings s = settingsInFields();
    // fitFormToPaper adjusts s in place. Only the six form fields are written back, and each
    // setValue recomputes the note.
    if (!fitFormToPaper(s)) {
        prompter().warning(
            S("纸张减去页边距后太小，放不下鉴定报告表。请减小页边距或选用大一些的纸张。"));
        return;
    }
    SPE_ClientWidth->setValue(s.ClientWidth);
    SPE_PhoneWidth->setValue(s.PhoneWidth);
    SPE_ApprCircsRowCount->setValue(s.ApprCircsRowCount);
    SPE_ShatterReason_RowLine->setValue(s.ShatterReasonRowCount);
    SPE_ApprConclusionRowLine->setValue(s.ApprConclusionRowCount);
    SPE_DisposalAdviRowLine->setValue(s.DisposalAdviRowCount);
}

void PageSetupDialog::DrawPageThumbnail()
{
    moveThumbnailToCurrentTab();

    const PageSettings &live = m_settings;
    // The picture follows m_settings, not the fields, so it changes only after a size is
    // confirmed.
    const double W = live.PageWidth;
    const double H = live.PageHeight;
    const int boxWidth = GB_Preview->width();
    const int boxHeight = GB_Preview->height();
    int width;
    int height;
    // In the 157×105 box, landscape 297×210 gives width 81, height rounded(81×210/270) = 63, then
    // width 90. Portrait 210×297 gives height 81 and width rounded(81×210/297) = 57.
    if (W >= H) {
        width = boxHeight - 24;
        height = rounded(width * H / 270);
        width += 9;
    } else {
        height = boxHeight - 24;
        // A height of 0 gives width 0 rather than a division by zero, and the bounds below then
        // raise it to 1.
        width = H > 0 ? rounded(height * W / H) : 0;
    }
    // Absurd sizes of an old report still give a small picture inside the box.
    width = qBound(1, width, boxWidth);
    height = qBound(1, height, boxHeight);
    thumbnail->setGeometry(rounded((boxWidth - width) / 2.0),
                           rounded((boxHeight - height) / 2.0) + 3, width, height);

    QPixmap picture(width, height);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(0, 0, width - 1, height - 1);
        // Each pass moves 6 pixels down and draws a full line, then one ending at random at
        // width−6, two fifths or four fifths of the width, so each redraw differs. Height 79 gives
        // n = 12 and thirteen passes. A height below 6 can make n negative, which draws no lines.
        const qint64 n = bankersRound((height - 6) / 3.0 / 2.0);
        int y = 0;
        QRandomGenerator *random = QRandomGenerator::global();
        for (qint64 i = 0; n >= 0 && i <= n; ++i) {
            y += 3;
            p.drawLine(6, y, width - 3, y);
            const int r = random->bounded(3);
            y += 3;
            const int end = r == 0   ? width - 6
                            : r == 1 ? rounded(width / 5.0 * 2)
                                     : rounded(width / 5.0 * 4);
            p.drawLine(3, y, end, y);
        }
    }
    thumbnail->setPixmap(picture);
    thumbnail->setEnabled(true);
    thumbnail->show();
    thumbnail->raise();
}

void PageSetupDialog::showOrientationPicture()
{
    const bool portrait = m_settings.PageOrientation == 0;
    portraitPicture->setVisible(portrait);
    landscapePicture->setVisible(!portrait);
}

void PageSetupDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first drawing happens here rather than in the constructor, and it also carries the
    // preview to the current tab.
    DrawPageThumbnail();
}

void PageSetupDialog::tabChanged()
{
    // Only moves the panels; the picture is not redrawn.
    moveThumbnailToCurrentTab();
}

void PageSetupDialog::paperChosen()
{
    // The fields before matching become the reference that pageWidthLeft and pageHeightLeft
    // compare against.
    m_savedWidth = SPE_PageWidth->value();
    m_savedHeight = SPE_PageHeight->value();
    MatchPaperToPrinter();
    DrawPageThumbnail();
}

void PageSetupDialog::orientationEntered(bool landscape)
{
    // Ignores the toggles that ShowPageSettings causes by setting the buttons.
    if (m_showing) return;
    m_settings.PageOrientation = landscape ? 1 : 0;
    m_savedWidth = SPE_PageWidth->value();
    m_savedHeight = SPE_PageHeight->value();
    // Entered by being chosen: the page turns, its sides change places.
    m_showing = true;
    // The sides change places: 210×297 portrait becomes 297×210, and MatchPaperToPrinter then
    // reads these swapped values.
    SPE_PageWidth->setValue(m_savedHeight);
    SPE_PageHeight->setValue(m_savedWidth);
    m_showing = false;
    MatchPaperToPrinter();
    showOrientationPicture();
    DrawPageThumbnail();
}

void PageSetupDialog::sizeFieldEntered()
{
    // For a named paper, the saved size is m_settings'. Leaving the field unchanged keeps the
    // name, while any change turns it into CustomPaper.
    if (CBB_PageStyle->currentText() != CustomPaper) {
        m_savedWidth = m_settings.PageWidth;
        m_savedHeight = m_settings.PageHeight;
    }
}

bool PageSetupDialog::limitCheck(QSpinBox *field, int i)
{
    const int minimum = PageSettings::range(i).minimum;
    if (field->value() >= minimum) return true;
    prompter().error(QStringLiteral("设置值不能小于 %1，设为默认值").arg(minimum));
    // The field is set to the value a default PageSettings holds at this index, and focus goes
    // back with the text selected. Returning false stops acceptSettings.
    field->setValue(PageSettings().intField(i));
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return false;
}

bool PageSetupDialog::pageWidthLeft()
{
    if (!limitCheck(SPE_PageWidth, 1)) return false;
    // Either side counts: a size differing from the reference marks the paper custom. This handler
    // stores only the width, and the thumbnail is redrawn from m_settings.
    if (SPE_PageWidth->value() != m_savedWidth || SPE_PageHeight->value() != m_savedHeight) {
        m_settings.PageWidth = SPE_PageWidth->value();
        m_settings.PageStyle = CustomPaper;
        setPageStyleText(CustomPaper);
    }
    DrawPageThumbnail();
    return true;
}

bool PageSetupDialog::pageHeightLeft()
{
    if (!limitCheck(SPE_PageHeight, 2)) return false;
    // The same as pageWidthLeft, but it stores the height.
    if (SPE_PageWidth->value() != m_savedWidth || SPE_PageHeight->value() != m_savedHeight) {
        m_settings.PageHeight = SPE_PageHeight->value();
        m_settings.PageStyle = CustomPaper;
        setPageStyleText(CustomPaper);
    }
    DrawPageThumbnail();
    return true;
}

bool PageSetupDialog::inspectionRowsLeft()
{
    return limitCheck(SPE_ApprCircsRowCount, 15);
}

bool PageSetupDialog::charactersPerRowLeft()
{
    return limitCheck(SPE_RowMaxCharCount, 19);
}

bool PageSetupDialog::exitCheck(QWidget *field)
{
    // Any other widget passes unchecked.
    if (field == SPE_PageWidth) return pageWidthLeft();
    if (field == SPE_PageHeight) return pageHeightLeft();
    if (field == SPE_ApprCircsRowCount) return inspectionRowsLeft();
    if (field == SPE_RowMaxCharCount) return charactersPerRowLeft();
    return true;
}

bool PageSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn &&
        (watched == SPE_PageWidth || watched == SPE_PageHeight)) {
        sizeFieldEntered();
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the field, not the window: switching to another program checks nothing.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost while the window is deactivated, while a popup opens, or while the dialog is
        // hidden skips the check. The event is always passed on, never consumed.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible())
            exitCheck(static_cast<QWidget *>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

void PageSetupDialog::acceptSettings()
{
    // Enter on a field confirms it as leaving it would.
    if (QWidget *focus = QApplication::focusWidget(); focus && !exitCheck(focus)) return;
    if (!TakePageSettings()) return;
    // Each step that returns false leaves the dialog open with the edits in place.
    if (!keepPhotosPerPage()) return;
    QDialog::accept();
}

int PageSetupDialog::photosPerPage() const
{
    // Any data other than 4, including none, counts as 2.
    return cbbPhotosPerPage->currentData().toInt() == 4 ? 4 : 2;
}

void PageSetupDialog::showPhotosPerPage(int photosPerPage)
{
    // An unknown value gives -1 from findData, which qMax turns into index 0: a stored 3 shows as
    // 2张.
    cbbPhotosPerPage->setCurrentIndex(qMax(0, cbbPhotosPerPage->findData(photosPerPage)));
}

bool PageSetupDialog::keepPhotosPerPage()
{
    // Written only when changed: OK on an untouched dialog writes nothing into config.ini.
    if (photosPerPage() == m_photosPerPageOnOpen) return true;
    try {
        SavePhotosPerPage(photosPerPage());
        // Updated after saving, so a later OK does not write the same value again.
        m_photosPerPageOnOpen = photosPerPage();
        return true;
    } catch (...) {
        // The dialog stays open: the choice is not lost, and Cancel leaves everything as it was.
        prompter().error(withCaughtReason(S("不能保存每页照片数!")));
        cbbPhotosPerPage->setFocus(Qt::OtherFocusReason);
        return false;
    }
}

bool PageSetupDialog::editReport(PrintReport &report, QWidget *parent)
{
    PageSetupDialog dialog(report.pageSettings(), parent);
    // accept leaves the printer as matched. The report takes the settings only when OK was pressed
    // and setPageSettings returns true.
    return dialog.exec() == QDialog::Accepted && report.setPageSettings(dialog.settings());
}

void PageSetupDialog::cancelSettings()
{
    reject();
}

void PageSetupDialog::reject()
{
    // QDialog routes Escape and the window's close button through reject, so every way out except
    // OK restores the printer.
    restorePrinter();
    QDialog::reject();
}

void PageSetupDialog::restorePrinter()
{
    // The printer was given another paper to measure it: back to the report's, so that an open
    // preview keeps printing the pages it was made for.
    if (m_printerChanged) {
        const PageSettings &s = m_settingsOnOpen;
        InitPrinter(s.PageStyle, s.PageWidth, s.PageHeight, s.PageOrientation);
        // Cleared so that a second reject does not reset the printer again.
        m_printerChanged = false;
    }
}

void PageSetupDialog::choosePrinter()
{
    try {
        AppPrinter &printer = appPrinter();
        Prompter::PrintRequest request;
        request.printers = printer.printers().printerNames();
        request.pdfPrinter = printer.printers().pdfPrinterName();
        request.printer = printer.printerName();
        // Page numbers are off and all pages are set. Only the printer name is taken back, and
        // only when the dialog is confirmed.
        request.pageNumbers = false;
        request.allPages = true;
        request.copies = printer.copies;
        if (prompter().printDialog(request)) printer.selectPrinter(request.printer);
    } catch (...) {
        prompter().error(withCaughtReason(S("设置打印机错误!")));
    }
}

void PageSetupDialog::takeDefaults()
{
    // QChar(13) puts the second sentence on its own line. No is the default answer.
    const QString text =
        S("是否更改页的默认设置?") + QChar(13) + S("此更改将影响所有新增的鉴定报告。");
    if (prompter().question(text, Prompter::Yes | Prompter::No, Prompter::No) != Prompter::Yes)
        return;
    if (!TakePageSettings()) return;
    guarded([this] {
        SavePageDefaults(m_settings, photosPerPage());
        // The count just went to SavePageDefaults, so keepPhotosPerPage treats it as unchanged on
        // OK.
        m_photosPerPageOnOpen = photosPerPage();
    });
}

void PageSetupDialog::takeInitialValues()
{
    if (prompter().question(S("是否将当前页面设置恢复到初始值?"), Prompter::Yes | Prompter::No,
                            Prompter::No) != Prompter::Yes)
        return;
    // Nothing is saved or sent to the printer here. The fields and the photo count of 2 take
    // effect only through OK or saving defaults.
    m_settings = PageSettings();
    ShowPageSettings();
    showPhotosPerPage(2);
}
