// Construction of the report window's pages and controls.
#include "CalcGrid.h"
#include "Grading2016Panel.h"
#include "PhotoPage.h"
#include "ReportControls.h"
#include "ReportListModel.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A label's text as a name for assistive technology: without colon and padding blanks.
QString accessibleFromLabel(const QString &label)
{
    // Works on a copy, so the label shown keeps its text. Every ASCII colon and every plain space
    // is removed, not only those at the ends. For example, "委 托 人:" becomes "委托人" and "层    数:"
    // becomes "层数".
    QString s = label;
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char(' '));
    return s;
}

// The name of an input; an editable combo box's text field, which is what takes the focus, is
// named too, or a screen reader reads a blank there.
void nameForAssistiveTech(QWidget *w, const QString &name)
{
    // The widget itself is always named. The inner line edit is named only when the widget is a
    // QComboBox whose lineEdit() is non-null, which holds for editable combos. A non-editable
    // combo has no line edit and is skipped.
    w->setAccessibleName(name);
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

void markReadOnly(QLineEdit *e)
{
    // Read-only fields take the palette's tooltip base colour as their background, so they look
    // different from fields that can be typed into.
    e->setReadOnly(true);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    e->setPalette(p);
    // With ClickFocus, Tab passes over the field, but a click still focuses it so its text can be
    // selected.
    e->setFocusPolicy(Qt::ClickFocus);
}

QLabel *caption(const QString &text, QWidget *parent, int pixelSize = 0, bool bold = true)
{
    // Bold unless told otherwise. A pixelSize of 0 or less keeps the inherited font size, so
    // caption(text, panel, 20) gives a 20-pixel bold title.
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(bold);
    if (pixelSize > 0) f.setPixelSize(pixelSize);
    l->setFont(f);
    return l;
}

// Label + input in a grid row; the label is the buddy of the input.
template <class W>
W *labelled(QGridLayout *grid, int row, int column, const char *name, const char *label, W *w,
            int span = 1)
{
    // The label takes the input's parent, so the input must already have one. Every caller builds
    // it with a parent. The label is the buddy, so its mnemonic moves the focus to the input.
    const QString text = QString::fromUtf8(label);
    auto *l = new QLabel(text, w->parentWidget());
    l->setBuddy(w);
    w->setObjectName(QString::fromLatin1(name));
    // The accessible name comes from the label text without colon and spaces, e.g. "房屋用途" for
    // "房屋用途:".
    nameForAssistiveTech(w, accessibleFromLabel(text));
    // The label goes in `column` and the input in column+1, spanning `span` columns. With span 3
    // at column 0, the input covers columns 1 to 3, the full width of a row that holds two
    // label-and-input pairs.
    grid->addWidget(l, row, column, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(w, row, column + 1, 1, span);
    return w;
}

QLineEdit *lineEdit(QGridLayout *grid, int row, int column, const char *name, const char *label,
                    QWidget *parent, bool readOnly = false, int span = 1)
{
    // The read-only look is applied after labelled has named and placed the field.
    auto *e = labelled(grid, row, column, name, label, new QLineEdit(parent), span);
    if (readOnly) markReadOnly(e);
    return e;
}

QDateTimeEdit *datePicker(QWidget *parent)
{
    auto *d = new QDateTimeEdit(parent);
    // The year, month and day are shown without leading zeros, e.g. 2016年3月5日.
    d->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    d->setMinimumDate(QDate(100, 1, 1)); // old dates stay as stored, not the 1752 default
    d->setCalendarPopup(true);
    return d;
}

QComboBox *comboBox(QWidget *parent, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    // The combo is editable, so values outside the list can be typed. NoInsert keeps typed values
    // out of the drop-down list.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    // Index -1 starts the field blank instead of on the first item.
    c->setCurrentIndex(-1);
    return c;
}

// A paper-like entry panel: a fixed width, and at least the given height or as much as its
// contents need with the fonts in use, so no control is ever squeezed over another.
void fitPanel(QWidget *panel, int width, int height)
{
    // The panel must already have its layout, since it is measured here. This has to run after
    // every row has been added.
    QLayout *layout = panel->layout();
    // A layout with height-for-width (e.g. wrapping text) is measured at the fixed width; any
    // other layout is measured by its size hint.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    // For example, fitPanel(panel, 605, 337) whose contents need 400 pixels becomes 605×400. If
    // they need only 300 it stays 605×337, and it grows wider only when the layout's minimum width
    // exceeds 605.
    panel->setFixedSize(qMax(width, layout->totalMinimumSize().width()), qMax(height, needed));
}

QStringList split(const char *s)
{
    // Splits on ASCII commas only, without trimming, so the item lists must use ASCII commas and
    // no spaces.
    return QString::fromUtf8(s).split(QLatin1Char(','));
}

QPlainTextEdit *memoBox(QVBoxLayout *layout, const char *name, const char *label, QWidget *parent,
                        int height)
{
    const QString text = QString::fromUtf8(label);
    layout->addWidget(caption(text, parent));
    // The memo goes below its bold caption with a fixed height, so the panel's height is
    // predictable for fitPanel.
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setAccessibleName(accessibleFromLabel(text));
    m->setFixedHeight(height);
    m->setTabChangesFocus(true); // Tab goes on to the next field, as in every other box
    layout->addWidget(m);
    return m;
}

QWidget *buildIntakePage(ReportControls &c)
{
    // The scroll area is not widget-resizable, so the fitted panel keeps its fixed size and
    // scrolls when the window is smaller.
    c.intakeScroll = new QScrollArea;
    c.intakeScroll->setObjectName(QStringLiteral("ScrollBox1"));
    // Centres the fixed-size panel when the viewport is larger than it.
    c.intakeScroll->setAlignment(Qt::AlignCenter);
    c.intakeScroll->setFocusPolicy(Qt::NoFocus); // its fields take the focus, and scroll it
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *v = new QVBoxLayout(panel);
    auto *title = caption(QStringLiteral("房屋安全鉴定申请"), panel, 20);
    // Copies the caption's bold 20-pixel font and changes only the family, so the size and weight
    // stay.
    title->setFont([&] {
        QFont f = title->font();
        f.setFamily(QStringLiteral("宋体"));
        return f;
    }());
    v->addWidget(title, 0, Qt::AlignHCenter);
    v->addWidget(caption(QStringLiteral("一、委托单位/个人情况"), panel));
    auto *g1 = new QGridLayout;
    // Row 0 holds the client and trust date, row 1 the contact and phone. The address in row 2
    // spans the remaining three columns.
    c.labedtClient1 = lineEdit(g1, 0, 0, "labedtClient1", "委 托 人:", panel);
    c.dtpickTrustDate1 = labelled(g1, 0, 2, "dtpickTrustDate1", "委托日期:", datePicker(panel));
    c.labedtLinkMan = lineEdit(g1, 1, 0, "labedtLinkMan", "联 系 人:", panel);
    c.labedtLinkPhone1 = lineEdit(g1, 1, 2, "labedtLinkPhone1", "联系电话:", panel);
    c.labedtAddress1 = lineEdit(g1, 2, 0, "labedtAddress1", "房屋地址:", panel, false, 3);
    v->addLayout(g1);
    v->addWidget(caption(QStringLiteral("二、房屋情况"), panel));
    auto *g2 = new QGridLayout;
    c.labedtPropertyRightMan1 = lineEdit(g2, 0, 0, "labedtPropertyRightMan1", "产 权 人:", panel);
    c.labedtPropertyRightCertificate1 =
        lineEdit(g2, 0, 2, "labedtPropertyRightCertificate1", "产权证编号:", panel);
    c.labedtApprPurpose1 =
        lineEdit(g2, 1, 0, "labedtApprPurpose1", "三、房屋安全鉴定目的:", panel, false, 3);
    v->addLayout(g2);
    v->addStretch();
    // Fitted only after every row and the stretch are in the layout, and before it is handed to
    // the scroll area.
    fitPanel(panel, 605, 337);
    c.intakeScroll->setWidget(panel);
    return c.intakeScroll;
}

// The 1999 table: the grid with its chooser, and the row actions below.
QWidget *build1999Table(ReportControls &c, QWidget *parent)
{
    auto *table = new QWidget(parent);
    auto *tv = new QVBoxLayout(table);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(caption(QStringLiteral("危险性等级计算表"), table));
    auto *top = new QWidget(table);
    auto *h = new QHBoxLayout(top);
    h->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the grid all spare width; the chooser beside it stays 220 pixels wide.
    c.calcGrid = new CalcGrid(top);
    c.calcGrid->setObjectName(QStringLiteral("StringGrid1"));
    c.calcGrid->setAccessibleName(QStringLiteral("危险性等级计算表"));
    c.calcGrid->verticalHeader()->setVisible(false);
    h->addWidget(c.calcGrid, 1);

    auto *chooserPanel = new QWidget(top);
    chooserPanel->setObjectName(QStringLiteral("ChooserPanel"));
    chooserPanel->setFixedWidth(220);
    auto *cv = new QVBoxLayout(chooserPanel);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(caption(QStringLiteral(" 请选择"), chooserPanel));
    c.clauseChooser = new QTreeWidget(chooserPanel);
    c.clauseChooser->setObjectName(QStringLiteral("ListView2"));
    c.clauseChooser->setAccessibleName(QStringLiteral("请选择"));
    c.clauseChooser->setRootIsDecorated(false);
    c.clauseChooser->setHeaderHidden(true);
    cv->addWidget(c.clauseChooser);
    h->addWidget(chooserPanel);
    tv->addWidget(top, 1);

    auto *buttons = new QWidget(table);
    auto *bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    // The row actions and the grade command are attached by the calculation-table editor.
    for (auto *slot :
         {&c.btnDangerGradeAdd, &c.btnDangerGradeInsert, &c.btnDangerGradeDel, &c.btnRecordCalcu}) {
        // Created in the order add, insert, delete, calculate, each text-only and still without
        // text or action. The pointer to the member pointer stores each button into its field in
        // c.
        auto *b = new QToolButton(buttons);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bh->addWidget(b);
        *slot = b;
    }
    bh->addStretch();
    tv->addWidget(buttons);
    return table;
}

QWidget *buildCalcPage(ReportControls &c)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("CalcPage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    auto *methodRow = new QHBoxLayout;
    // Index 0 is the 2016 method and index 1 the 1999 one. The stack below receives its pages in
    // the same order, the 2016 panel first and the 1999 table second.
    c.cbbGradingMethod = new QComboBox(page);
    c.cbbGradingMethod->setObjectName(QStringLiteral("cbbGradingMethod"));
    c.cbbGradingMethod->addItems(
        {QStringLiteral("按2016标准评定"), QStringLiteral("按1999标准评定（已废止）")});
    c.cbbGradingMethod->setAccessibleName(QStringLiteral("评定标准"));
    // "&M" makes Alt+M the mnemonic; through the buddy it focuses the method combo.
    auto *methodLabel = new QLabel(QStringLiteral("评定标准(&M):"), page);
    methodLabel->setBuddy(c.cbbGradingMethod);
    methodRow->addWidget(methodLabel);
    methodRow->addWidget(c.cbbGradingMethod);
    methodRow->addStretch();
    v->addLayout(methodRow);

    auto *split = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("Splitter2"));
    c.gradingStack = new QStackedWidget(split);
    c.gradingStack->setObjectName(QStringLiteral("gradingStack"));
    auto *scroll = new QScrollArea(c.gradingStack);
    // Resizable, so the 2016 panel takes the width of the stack page and scrolls only vertically
    // when it is taller.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes straight to the panel's first control
    c.grading2016 = new Grading2016Panel;
    scroll->setWidget(c.grading2016);
    c.gradingStack->addWidget(scroll);
    c.gradingStack->addWidget(build1999Table(c, c.gradingStack));

    auto *result = new QWidget(split);
    auto *rv = new QVBoxLayout(result);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->addWidget(caption(QStringLiteral("  计算结算"), result));
    auto *memo1 = c.gradeResult = new QPlainTextEdit(result);
    memo1->setObjectName(QStringLiteral("Memo1"));
    memo1->setAccessibleName(QStringLiteral("计算结算"));
    // Long result lines scroll sideways instead of wrapping.
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setTabChangesFocus(true);
    rv->addWidget(memo1);
    // Splitter child 0 is the grading stack and child 1 the result box. Extra height is shared
    // three to one between them.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    v->addWidget(split, 1);
    return page;
}

// 一、委托单位/个人情况: the report page's copies of the intake fields.
void addRequestSection(ReportControls &c, QWidget *panel, QVBoxLayout *v)
{
    v->addWidget(caption(QStringLiteral("一、委托单位/个人情况"), panel));
    auto *g1 = new QGridLayout;
    // Every field here is read-only, including the trust date, which is a line edit here rather
    // than a date picker.
    c.labedtClient2 = lineEdit(g1, 0, 0, "labedtClient2", "委 托 人:", panel, true);
    c.labedtTrustDate2 = lineEdit(g1, 0, 2, "labedtTrustDate2", "委托日期:", panel, true);
    c.labedtAddress2 = lineEdit(g1, 1, 0, "labedtAddress2", "房屋地址:", panel, true);
    c.labedtLinkPhone2 = lineEdit(g1, 1, 2, "labedtLinkPhone2", "电话:", panel, true);
    v->addLayout(g1);
}

// 二、房屋情况: owner, use, year, structure, storeys, shape, ownership.
void addBuildingSection(ReportControls &c, QWidget *panel, QVBoxLayout *v)
{
    v->addWidget(caption(QStringLiteral("二、房屋情况"), panel));
    auto *g2 = new QGridLayout;
    c.labedtPropertyRightMan2 =
        lineEdit(g2, 0, 0, "labedtPropertyRightMan2", "产权人:", panel, true);
    c.labedtPropertyRightCertificate2 =
        lineEdit(g2, 0, 2, "labedtPropertyRightCertificate2", "产权证编号:", panel, true);
    // Editable combos: the purpose, structure, shape and ownership can also take a value not in
    // their list.
    c.cbbBldgPurpose =
        labelled(g2, 1, 0, "cbbBldgPurpose", "房屋用途:",
                 comboBox(panel, split("住宅,商业铺面,停车场,车间,厂房,教学楼,学生宿舍,试验室")));
    c.labedtBuildYear = lineEdit(g2, 1, 2, "labedtBuildYear", "建造年份:", panel);
    c.cbbStrucStyle = labelled(
        g2, 2, 0, "cbbStrucStyle", "结构类型:",
        comboBox(panel,
                 split("砖木结构,混合结构,框架结构,木结构,钢结构,网架结构,泥砖木结构,简易结构")));
    c.labedtLayers = lineEdit(g2, 2, 2, "labedtLayers", "层    数:", panel);
    c.cbbPlaneShape = labelled(
        g2, 3, 0, "cbbPlaneShape", "平面形式:",
        comboBox(panel,
                 split("矩形,近似矩形,梯形,近似梯形,T形,L形,多边形,三角形,近似三角形,曲线形")));
    c.cbbPropertyRightAttr =
        labelled(g2, 3, 2, "cbbPropertyRightAttr",
                 "产权性质:", comboBox(panel, split("全民所有产,集体所有产,私产,股份制")));
    v->addLayout(g2);
}

// 建筑面积: the five floor areas and their total.
void addAreaSection(ReportControls &c, QWidget *panel, QVBoxLayout *v)
{
    auto *areas = new QGroupBox(QStringLiteral("建筑面积"), panel);
    areas->setObjectName(QStringLiteral("GroupBox1"));
    // The fields are parented to the group box, so their labels (made with the input's parent)
    // land inside the box too.
    auto *ga = new QGridLayout(areas);
    c.labedtBuildAreaHowff = lineEdit(ga, 0, 0, "labedtBuildAreaHowff", "住宅:", areas);
    c.labedtBuildAreaTrade = lineEdit(ga, 0, 2, "labedtBuildAreaTrade", "商业:", areas);
    c.labedtBuildAreaGarage = lineEdit(ga, 0, 4, "labedtBuildAreaGarage", "车库:", areas);
    c.labedtBuildAreaFactory = lineEdit(ga, 1, 0, "labedtBuildAreaFactory", "车间或厂房:", areas);
    c.labedtBuildAreaOther = lineEdit(ga, 1, 2, "labedtBuildAreaOther", "其它:", areas);
    // Only the total is read-only among the area fields.
    c.labedtSum = lineEdit(ga, 1, 4, "labedtSum", "合计:", areas, true);
    v->addWidget(areas);
}

// 备注, 三 to 七: purpose, findings, cause, conclusion, advice.
void addFindingsSection(ReportControls &c, QWidget *panel, QVBoxLayout *v)
{
    auto *g3 = new QGridLayout;
    c.labedtMemory = lineEdit(g3, 0, 0, "labedtMemory", "备注:", panel);
    c.labedtApprPurpose2 =
        lineEdit(g3, 1, 0, "labedtApprPurpose2", "三、房屋安全鉴定目的:", panel, true);
    v->addLayout(g3);

    // Fixed heights of 300 and 110 pixels; the four memos are counted in the height fitPanel
    // measures.
    c.memApprCircs = memoBox(v, "memApprCircs", "四、鉴定情况:", panel, 300);
    c.memShatterReason = memoBox(v, "memShatterReason", "五、损坏原因:", panel, 110);
    c.memApprConclusion = memoBox(v, "memApprConclusion", "六、鉴定结论:", panel, 110);
    c.memDisposalAdvi = memoBox(v, "memDisposalAdvi", "七、处理建议:", panel, 110);
}

// 八、九: the appraisers, the unit and the date.
void addSignatureSection(ReportControls &c, QWidget *panel, QVBoxLayout *v)
{
    auto *g4 = new QGridLayout;
    // Spans three columns, like the wide fields elsewhere.
    c.labedtAppraiser1 =
        lineEdit(g4, 0, 0, "labedtAppraiser1", "八、检测鉴定人员:", panel, false, 3);
    v->addLayout(g4);
    v->addWidget(caption(QStringLiteral("九、鉴定单位技术负责人签章"), panel));
    auto *g5 = new QGridLayout;
    c.labedtApprUnit = lineEdit(g5, 0, 0, "labedtApprUnit", "鉴定单位:", panel);
    c.labedtAppraiser = lineEdit(g5, 0, 2, "labedtAppraiser", "鉴定人:", panel);
    c.labedtAssessor = lineEdit(g5, 1, 0, "labedtAssessor", "审核人:", panel);
    c.labedtAuthorizedMan = lineEdit(g5, 1, 2, "labedtAuthorizedMan", "审定人:", panel);
    c.dtpickApprDate = labelled(g5, 2, 0, "dtpickApprDate", "鉴定日期:", datePicker(panel));
    v->addLayout(g5);
}

QWidget *buildReportPage(ReportControls &c)
{
    c.reportScroll = new QScrollArea;
    c.reportScroll->setObjectName(QStringLiteral("ScrollBox2"));
    // Top alignment keeps the tall panel at the top of the viewport instead of centring it
    // vertically.
    c.reportScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    c.reportScroll->setFocusPolicy(Qt::NoFocus);
    // Kept in c as well as given to the scroll area, so the panel can be reached directly.
    c.reportPanel = new QWidget;
    QWidget *panel = c.reportPanel;
    panel->setObjectName(QStringLiteral("Panel2"));
    auto *v = new QVBoxLayout(panel);
    auto *title = caption(QStringLiteral("房屋安全鉴定报告"), panel, 20);
    v->addWidget(title, 0, Qt::AlignHCenter);
    auto *g0 = new QGridLayout;
    // The number sits in columns 2 and 3. Stretch on the empty column 0 takes the spare width and
    // pushes it to the right edge.
    c.labedtFileNo = lineEdit(g0, 0, 2, "labedtFileNo", "编号:", panel);
    g0->setColumnStretch(0, 1);
    v->addLayout(g0);
    addRequestSection(c, panel, v);
    addBuildingSection(c, panel, v);
    addAreaSection(c, panel, v);
    addFindingsSection(c, panel, v);
    addSignatureSection(c, panel, v);
    v->addStretch();
    // Fitted after all five sections, with at least 1257 pixels of height.
    fitPanel(panel, 590, 1257);
    c.reportScroll->setWidget(panel);
    return c.reportScroll;
}

// The list of the window's reports.
void addBrowsePage(ReportControls &c)
{
    auto *browse = new QWidget;
    browse->setObjectName(QStringLiteral("TabSheet1"));
    auto *bv = new QVBoxLayout(browse);
    bv->setContentsMargins(0, 0, 0, 0);
    // The view is made here without a model.
    c.reportListView = new ReportListView(browse);
    c.reportListView->setObjectName(QStringLiteral("ListView1"));
    c.reportListView->setAccessibleName(QStringLiteral("鉴定报告列表"));
    bv->addWidget(c.reportListView);
    // Added before the query page, so the browse page is tab 0.
    c.leftPages->addTab(browse, QStringLiteral("浏览"));
}

// The four columns a query can search.
QGroupBox *queryItems(ReportControls &c, QWidget *query)
{
    auto *group = new QGroupBox(QStringLiteral("查找项目"), query);
    group->setObjectName(QStringLiteral("RadioGroup1"));
    auto *gg = new QGridLayout(group);
    // Button ids follow the loop: 0 文号, 1 房屋地址, 2 产权人, 3 委托人. Only id 0 starts checked, and the
    // group lets one be checked at a time.
    auto *buttons = c.queryItem = new QButtonGroup(group);
    int i = 0;
    for (const char *item : {"文号", "房屋地址", "产权人", "委托人"}) {
        auto *r = new QRadioButton(QString::fromUtf8(item), group);
        buttons->addButton(r, i);
        r->setChecked(i == 0);
        // i/2 and i%2 lay the four buttons out two by two; id 3 lands in row 1, column 1.
        gg->addWidget(r, i / 2, i % 2);
        ++i;
    }
    return group;
}

// The date range and the text, each label beside its field.
QGridLayout *queryFields(ReportControls &c, QWidget *query)
{
    auto *fields = new QGridLayout;
    // Column 1 takes the spare width, so the fields widen while the labels keep theirs.
    fields->setColumnStretch(1, 1);
    const auto field = [&](int row, const QString &label, QWidget *w, const QString &name) {
        auto *l = new QLabel(label, query);
        l->setBuddy(w);
        // Named through nameForAssistiveTech, so the editable combo's line edit gets the name as
        // well.
        nameForAssistiveTech(w, name);
        fields->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        fields->addWidget(w, row, 1);
    };
    for (auto *slot : {&c.queryFrom, &c.queryTo}) {
        // The loop makes both pickers: the first, queryFrom, goes in row 0, and queryTo in row 1.
        const bool from = slot == &c.queryFrom;
        auto *d = *slot = new QDateTimeEdit(query);
        d->setObjectName(from ? QStringLiteral("DateTimePicker1")
                              : QStringLiteral("DateTimePicker2"));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        field(from ? 0 : 1, from ? QStringLiteral("鉴定日期从:") : QStringLiteral("到:"), d,
              from ? QStringLiteral("开始日期") : QStringLiteral("结束日期"));
    }
    auto *text = c.queryText = new QComboBox(query);
    text->setObjectName(QStringLiteral("ComboBoxEx1"));
    // This must come before lineEdit() is used below; a non-editable combo has no line edit.
    text->setEditable(true);
    text->setToolTip(QStringLiteral("可以不填；填了，只查所选项目中含有这些文字的报告"));
    text->lineEdit()->setPlaceholderText(QStringLiteral("可不填"));
    field(2, QStringLiteral("查找内容:"), text, QStringLiteral("查找内容"));
    return fields;
}

// The buttons, the busy indicator and the count of the reports found.
void addQueryResult(ReportControls &c, QWidget *query, QVBoxLayout *qv)
{
    auto *run = c.queryButton = new QPushButton(QStringLiteral("查询"), query);
    run->setObjectName(QStringLiteral("BitBtn1"));
    auto *all = c.btnShowAll = new QPushButton(QStringLiteral("显示全部"), query);
    all->setObjectName(QStringLiteral("btnShowAll"));
    all->setToolTip(QStringLiteral("不再按查询条件，列出数据库中的全部鉴定报告"));
    // Starts disabled and is left for other code to enable.
    all->setEnabled(false);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(run);
    buttonRow->addWidget(all);
    buttonRow->addStretch(1);
    qv->addLayout(buttonRow);
    auto *busy = c.busyIndicator = new QProgressBar(query);
    busy->setObjectName(QStringLiteral("Animate1"));
    // A 0..0 range makes the bar an indefinite busy animation with no value. It is hidden until
    // shown.
    busy->setRange(0, 0);
    busy->setMaximumHeight(8);
    busy->setTextVisible(false);
    busy->hide();
    qv->addWidget(busy);
    auto *result = c.queryResult = new QPlainTextEdit(query);
    result->setTabChangesFocus(true);
    result->setObjectName(QStringLiteral("Memo2"));
    result->setAccessibleName(QStringLiteral("查询结果"));
    // Room for a few lines of the count message, not the whole panel.
    result->setFixedHeight(result->fontMetrics().lineSpacing() * 4 + 2 * result->frameWidth() + 8);
    qv->addWidget(result);
    qv->addStretch(1);
}

// The query page: compact, every label beside its field, the free space below.
void addQueryPage(ReportControls &c)
{
    auto *query = new QWidget;
    query->setObjectName(QStringLiteral("TabSheet2"));
    auto *qv = new QVBoxLayout(query);
    qv->addWidget(queryItems(c, query));
    qv->addLayout(queryFields(c, query));
    addQueryResult(c, query, qv);
    // Scrolls rather than making the whole window taller than a small screen.
    auto *queryScroll = new QScrollArea;
    // Resizable, so the query page takes the area's width; the stretch at its bottom takes spare
    // height.
    queryScroll->setWidgetResizable(true);
    queryScroll->setFrameShape(QFrame::NoFrame);
    queryScroll->setFocusPolicy(Qt::NoFocus);
    queryScroll->setWidget(query);
    c.leftPages->addTab(queryScroll, QStringLiteral("查询"));
}

QWidget *buildLeftPanel(ReportControls &c)
{
    c.LeftPanel = new QWidget;
    c.LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    auto *v = new QVBoxLayout(c.LeftPanel);
    v->setContentsMargins(0, 0, 0, 0);
    // The browse page is added before the query page, so they are tabs 0 and 1.
    c.leftPages = new QTabWidget(c.LeftPanel);
    c.leftPages->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(c.leftPages);
    addBrowsePage(c);
    addQueryPage(c);
    return c.LeftPanel;
}

} // namespace

void buildReportPages(QWidget *window, ReportControls &c)
{
    // Installed on the window with no margins, so the splitter fills it.
    auto *outer = new QHBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    c.splitter = new QSplitter(Qt::Horizontal, window);
    c.splitter->setObjectName(QStringLiteral("Splitter3"));
    // The left panel is splitter child 0. The stretch factor set on child 1 below makes the main
    // area take the width gained on resize.
    c.splitter->addWidget(buildLeftPanel(c));

    auto *main = new QWidget;
    auto *mv = new QVBoxLayout(main);
    mv->setContentsMargins(0, 0, 0, 0);
    mv->setSpacing(0);
    // Stack pages by index: 0 intake, 1 calculation, 2 report, 3 photos. The tab bar below gets
    // its four tabs in the same order, but the two are not connected here.
    c.pageStack = new QStackedWidget(main);
    c.pageStack->setObjectName(QStringLiteral("Notebook1"));
    c.pageStack->addWidget(buildIntakePage(c));
    c.pageStack->addWidget(buildCalcPage(c));
    c.pageStack->addWidget(buildReportPage(c));
    c.photoPage = new PhotoPage(c.pageStack);
    c.pageStack->addWidget(c.photoPage);
    mv->addWidget(c.pageStack, 1);
    c.pageTabs = new QTabBar(main);
    c.pageTabs->setObjectName(QStringLiteral("TabSet1"));
    // RoundedSouth draws the tabs below the pages.
    c.pageTabs->setShape(QTabBar::RoundedSouth);
    for (const char *t : {"登记", "鉴定和计算", "鉴定报告", "现场照片"})
        c.pageTabs->addTab(QString::fromUtf8(t));
    mv->addWidget(c.pageTabs);
    // Shown instead of the pages when the database could not be opened.
    c.NotOpen = new QLabel(main);
    c.NotOpen->setObjectName(QStringLiteral("NotOpen"));
    c.NotOpen->setAlignment(Qt::AlignCenter);
    c.NotOpen->setWordWrap(true);
    c.NotOpen->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden at first; it has the same stretch as the page stack, so it fills the area when shown
    // in place of the pages.
    c.NotOpen->hide();
    mv->addWidget(c.NotOpen, 1);
    c.splitter->addWidget(main);
    c.splitter->setStretchFactor(1, 1);
    outer->addWidget(c.splitter);

    // Only created and named here; no interval is set and it is not started.
    c.timerAutoSave = new QTimer(window);
    c.timerAutoSave->setObjectName(QStringLiteral("timerAutoSave"));
}
