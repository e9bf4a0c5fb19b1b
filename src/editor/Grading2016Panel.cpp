/*
 * Edits a grading2016 Assessment held in m_data across a ground stage, per-layer member totals, a
 * list of dangerous members and an optional direct grading. setAssessment() copies the data and
 * fills every control. User changes reach takeEdit(), which reads all controls back into m_data,
 * refills only the widgets whose source changed, re-evaluates and emits edited().
 * evaluateAndShow() runs evaluate() and writes counts, ratios, grades, carried rows and the
 * problem mark back into the tables. Whenever the panel itself writes to a control it raises
 * m_filling with QScopedValueRollback, so the change signals that writing causes are dropped by
 * takeEdit() and memberSignToggled(). The member table lists the user's members first, followed by
 * read-only rows for members the evaluation carries down.
 */
#include "Grading2016Panel.h"

#include "Signs2016.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace grading2016;

namespace {

// Columns of the layer table: the layer, the foundation's members, the ten kinds, the ratio
// and the layer's grade.
constexpr int FoundationColumn = 1;
// With the ten kinds the kinds occupy columns 2 to 11, the ratio column is 12 and the grade column
// 13.
constexpr int FirstKindColumn = 2;
constexpr int RatioColumn = FirstKindColumn + KindCount;
constexpr int GradeColumn = RatioColumn + 1;
// Counts live under this role rather than in the display text, so the shown text can carry danger
// and carried notes while the number stays intact.
constexpr int TotalRole = Grading2016Panel::TotalRole;

// Columns of the member list.
enum MemberColumn
{
    // The order must match the header labels in buildMembers and the text lists built in
    // fillMemberTable and showCarried.
    MLayer,
    MKind,
    MPosition,
    MMaterial,
    MSigns,
    MState,
    MCarries,
    MSkipped,
    MPhotos, // how many site photos show the member (not typed)
    // MemberColumns is the column count, nine.
    MemberColumns
};

// This serves both as the heading of the foundation column and as the kind shown for every layer 0
// member.
const QString FoundationMember = QStringLiteral("基础构件");
// This is the first choice of the carrying column. kindOfName finds no kind for it, so picking it
// leaves carries unset.
const QString NoCarry = QStringLiteral("无");
// This is the state text of every row the evaluation adds for a carried member.
const QString CarriedText = QStringLiteral("由下层传递");

// A count typed into the layer table: a spin box, never a negative or broken number.
class TotalDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *spin = new QSpinBox(parent);
        // Counts range from 0 to 999999, so a negative or unparsable count cannot be entered.
        spin->setRange(0, 999999);
        return spin;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The editor starts from the stored count, not from the annotated display text.
        static_cast<QSpinBox *>(editor)->setValue(index.data(TotalRole).toInt());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        auto *spin = static_cast<QSpinBox *>(editor);
        // interpretText() commits digits that were typed but not yet parsed, for example when the
        // edit ends without Enter.
        spin->interpretText();
        // Only the count role is written. The display text is rebuilt by showLayerCounts once the
        // resulting itemChanged has gone through takeEdit.
        model->setData(index, spin->value(), TotalRole);
    }
};

// A cell chosen from a list (the layer, the kind, the material).
class ChoiceDelegate : public QStyledItemDelegate
{
public:
    // The choices are computed per cell each time an editor opens, so they follow the current
    // layers and the row's own layer.
    ChoiceDelegate(std::function<QStringList(const QModelIndex &)> choices, QObject *parent)
        : QStyledItemDelegate(parent), m_choices(std::move(choices))
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        auto *box = new QComboBox(parent);
        box->addItems(m_choices(index));
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // Text missing from the list opens at the first entry, because findText's -1 is raised to
        // 0.
        box->setCurrentIndex(qMax(0, box->findText(index.data().toString())));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        // The choice is written as display text, which memberOfRow later reads and trims.
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }

private:
    std::function<QStringList(const QModelIndex &)> m_choices;
};

// The list is built once, and a name's index equals its Kind value.
const QStringList &kindNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (int k = 0; k < KindCount; ++k)
            out << nameOf(Kind(k));
        return out;
    }();
    return names;
}

int kindOfName(const QString &name)
{
    // A name that is not a kind, the empty string included, gives -1.
    return int(kindNames().indexOf(name));
}

// NoCarry comes first, followed only by the kinds that isVertical accepts.
QStringList verticalKindNames()
{
    QStringList out{NoCarry};
    for (int k = 0; k < KindCount; ++k)
        if (isVertical(Kind(k))) out << nameOf(Kind(k));
    return out;
}

QTableWidgetItem *fixedItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // The item can be selected but not edited. It is still enabled, unlike the greyed cells in
    // fillLayerTable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Each setting is a change the view hears of; most moves leave the counts as they were.
void setTextOf(QTableWidgetItem *item, const QString &text)
{
    if (item->text() != text) item->setText(text);
}

QLabel *label(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // The buddy takes the focus when the label's mnemonic key is pressed.
    l->setBuddy(buddy);
    return l;
}

QLineEdit *namedEdit(const char *name, const QString &accessible, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(accessible);
    return e;
}

// A sign of the clause list as a line of a chooser, ticked when chosen.
QListWidgetItem *signItem(const Sign &s, bool chosen, bool readOnly)
{
    // The sign number is kept under Qt::UserRole; readControls and memberSignToggled read the
    // number from there, not from the label.
    auto *item = new QListWidgetItem(QStringLiteral("%1  %2").arg(s.number, s.text));
    item->setData(Qt::UserRole, s.number);
    // In read-only mode the item shows its tick but cannot be toggled.
    item->setFlags(readOnly ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    return item;
}

QStringList splitList(const QString &text)
{
    // The separators are ASCII and full-width commas, 、, semicolons and whitespace, and empty
    // parts are dropped, so "2、3, 5" gives 2, 3 and 5.
    static const QRegularExpression separators(QStringLiteral("[,，、;；\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

} // namespace

Grading2016Panel::Grading2016Panel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Grading2016"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(buildGround());
    // The layer and member tables share extra height in the ratio 2 to 3.
    v->addWidget(buildLayers(), 2);
    v->addWidget(buildMembers(), 3);
    v->addWidget(buildDirect());
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    v->addWidget(lblProblem);
    // The signals are connected before the first fill, which is harmless because setAssessment
    // fills under m_filling. It still emits evaluated.
    connectEdits();
    setAssessment(Assessment());
}

QWidget *Grading2016Panel::buildGround()
{
    auto *box = new QGroupBox(QStringLiteral("第一阶段：地基"), this);
    auto *g = new QGridLayout(box);
    cbbGround = new QComboBox(box);
    cbbGround->setObjectName(QStringLiteral("cbbGround"));
    // Index 1 means dangerous; readControls maps the index back to groundDangerous.
    cbbGround->addItems({QStringLiteral("非危险"), QStringLiteral("危险")});
    cbbGround->setAccessibleName(QStringLiteral("地基"));
    labedtHeight = namedEdit("labedtHeight", QStringLiteral("房屋高度"), box);
    labedtHeight->setMaxLength(8);
    labedtGroundNote = namedEdit("labedtGroundNote", QStringLiteral("地基说明"), box);
    lstGroundSigns = new QListWidget(box);
    lstGroundSigns->setObjectName(QStringLiteral("lstGroundSigns"));
    lstGroundSigns->setAccessibleName(QStringLiteral("地基危险状态"));
    lstGroundSigns->setFixedHeight(100);
    g->addWidget(label(QStringLiteral("地基(&G):"), cbbGround, box), 0, 0);
    g->addWidget(cbbGround, 0, 1);
    g->addWidget(label(QStringLiteral("房屋高度(m)(&K):"), labedtHeight, box), 0, 2);
    g->addWidget(labedtHeight, 0, 3);
    g->addWidget(label(QStringLiteral("说明:"), labedtGroundNote, box), 0, 4);
    g->addWidget(labedtGroundNote, 0, 5);
    g->addWidget(lstGroundSigns, 1, 0, 1, 6);
    g->setColumnStretch(5, 1);
    return box;
}

QWidget *Grading2016Panel::buildLayers()
{
    auto *box = new QGroupBox(QStringLiteral("第二阶段：各层构件数（危险构件数由下表得出）"), this);
    auto *v = new QVBoxLayout(box);
    auto *h = new QHBoxLayout;
    spnStoreys = new QSpinBox(box);
    spnStoreys->setObjectName(QStringLiteral("spnStoreys"));
    // The range 1 to 199 matches the bounds setReportLayers accepts.
    spnStoreys->setRange(1, 199);
    spnStoreys->setAccessibleName(QStringLiteral("地上层数"));
    spnBasements = new QSpinBox(box);
    spnBasements->setObjectName(QStringLiteral("spnBasements"));
    spnBasements->setRange(0, 99);
    spnBasements->setAccessibleName(QStringLiteral("地下层数"));
    h->addWidget(label(QStringLiteral("地上层数(&S):"), spnStoreys, box));
    h->addWidget(spnStoreys);
    h->addWidget(label(QStringLiteral("地下层数(&B):"), spnBasements, box));
    h->addWidget(spnBasements);
    h->addStretch();
    v->addLayout(h);
    tblLayers = new QTableWidget(box);
    tblLayers->setObjectName(QStringLiteral("tblLayers"));
    tblLayers->setAccessibleName(QStringLiteral("各层构件数"));
    QStringList header{QStringLiteral("层"), FoundationMember};
    for (int k = 0; k < KindCount; ++k)
        header << QStringLiteral("%1(%2)").arg(nameOf(Kind(k))).arg(weightOf(Kind(k)) / 10.0);
    header << QStringLiteral("危险构件比例") << QStringLiteral("等级");
    tblLayers->setColumnCount(int(header.size()));
    tblLayers->setHorizontalHeaderLabels(header);
    tblLayers->verticalHeader()->setVisible(false);
    // One count delegate covers the whole table; the name, ratio and grade cells are fixed items
    // and never open it.
    tblLayers->setItemDelegate(new TotalDelegate(tblLayers));
    tblLayers->setTabKeyNavigation(false); // arrows move between cells, Tab leaves
    // Room for the foundation and a few storeys; the page scrolls for the rest.
    tblLayers->setMinimumHeight(190);
    v->addWidget(tblLayers);
    return box;
}

QWidget *Grading2016Panel::buildMembers()
{
    auto *box = new QGroupBox(
        QStringLiteral("危险构件（一行一个：所在层、构件、位置、材料、危险点、状态）"), this);
    auto *g = new QGridLayout(box);
    tblDangerMembers = new QTableWidget(0, MemberColumns, box);
    tblDangerMembers->setObjectName(QStringLiteral("tblDangerMembers"));
    tblDangerMembers->setAccessibleName(QStringLiteral("危险构件"));
    tblDangerMembers->setHorizontalHeaderLabels(
        {QStringLiteral("所在层"), QStringLiteral("构件"), QStringLiteral("位置（轴线）"),
         QStringLiteral("材料"), QStringLiteral("危险点"), QStringLiteral("状态描述"),
         QStringLiteral("上部竖向构件"), QStringLiteral("不传递的层"), QStringLiteral("照片")});
    tblDangerMembers->verticalHeader()->setVisible(false);
    tblDangerMembers->horizontalHeader()->setSectionResizeMode(MState, QHeaderView::Stretch);
    tblDangerMembers->setTabKeyNavigation(false);
    tblDangerMembers->setMinimumHeight(170);
    const auto layerChoices = [this](const QModelIndex &) {
        QStringList out;
        // The layers offered are those of m_data at the moment the editor opens.
        for (int layer : m_data.layers())
            out << layerName(layer);
        return out;
    };
    tblDangerMembers->setItemDelegateForColumn(MLayer, new ChoiceDelegate(layerChoices, this));
    tblDangerMembers->setItemDelegateForColumn(
        MKind, new ChoiceDelegate(
                   [this](const QModelIndex &i) {
                       // The row's layer is read from its current cell text, so a row just moved
                       // to layer 0 is offered only the foundation member.
                       return memberOfRow(i.row()).layer == 0 ? QStringList{FoundationMember}
                                                              : kindNames();
                   },
                   this));
    tblDangerMembers->setItemDelegateForColumn(
        MMaterial,
        new ChoiceDelegate([](const QModelIndex &) { return QStringList{QString()} + materials(); },
                           this));
    tblDangerMembers->setItemDelegateForColumn(
        MCarries,
        new ChoiceDelegate([](const QModelIndex &) { return verticalKindNames(); }, this));
    lstMemberSigns = new QListWidget(box);
    lstMemberSigns->setObjectName(QStringLiteral("lstMemberSigns"));
    lstMemberSigns->setAccessibleName(QStringLiteral("危险点"));
    lstMemberSigns->setWordWrap(true);
    lstMemberSigns->setMinimumWidth(260);
    btnMemberAdd = new QPushButton(QStringLiteral("添加危险构件(&A)"), box);
    btnMemberAdd->setObjectName(QStringLiteral("btnMemberAdd"));
    btnMemberDel = new QPushButton(QStringLiteral("删除危险构件(&D)"), box);
    btnMemberDel->setObjectName(QStringLiteral("btnMemberDel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnMemberAdd);
    buttons->addWidget(btnMemberDel);
    buttons->addStretch();
    g->addWidget(tblDangerMembers, 0, 0);
    g->addWidget(lstMemberSigns, 0, 1);
    g->addLayout(buttons, 1, 0, 1, 2);
    g->setColumnStretch(0, 3);
    g->setColumnStretch(1, 1);
    return box;
}

QWidget *Grading2016Panel::buildDirect()
{
    auto *box = new QWidget(this);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    chkDirect =
        new QCheckBox(QStringLiteral("直接评定(&Z)（两层及以下、传力路径简单的房屋）"), box);
    chkDirect->setObjectName(QStringLiteral("chkDirect"));
    labedtAffectedArea = namedEdit("labedtAffectedArea", QStringLiteral("危险构件影响面积"), box);
    labedtDirectArea = namedEdit("labedtDirectArea", QStringLiteral("建筑面积"), box);
    h->addWidget(chkDirect);
    h->addWidget(label(QStringLiteral("危险构件影响面积(㎡):"), labedtAffectedArea, box));
    h->addWidget(labedtAffectedArea);
    h->addWidget(label(QStringLiteral("建筑面积(㎡):"), labedtDirectArea, box));
    h->addWidget(labedtDirectArea);
    h->addStretch();
    return box;
}

void Grading2016Panel::connectEdits()
{
    // Every control funnels into takeEdit, which ignores changes made while m_filling is set.
    const auto edit = [this] { takeEdit(); };
    connect(cbbGround, &QComboBox::currentIndexChanged, this, edit);
    for (QLineEdit *e : {labedtHeight, labedtGroundNote, labedtAffectedArea, labedtDirectArea})
        connect(e, &QLineEdit::textEdited, this, edit);
    connect(chkDirect, &QCheckBox::toggled, this, edit);
    connect(spnStoreys, &QSpinBox::valueChanged, this, edit);
    connect(spnBasements, &QSpinBox::valueChanged, this, edit);
    connect(lstGroundSigns, &QListWidget::itemChanged, this, edit);
    connect(tblLayers, &QTableWidget::itemChanged, this, edit);
    connect(tblDangerMembers, &QTableWidget::itemChanged, this, edit);
    // Moving to another member row refills the sign list for that row.
    connect(tblDangerMembers, &QTableWidget::currentCellChanged, this,
            [this] { fillMemberSigns(); });
    // Ticking a member's sign bypasses takeEdit and edits only that member's signs.
    connect(lstMemberSigns, &QListWidget::itemChanged, this, &Grading2016Panel::memberSignToggled);
    connect(btnMemberAdd, &QPushButton::clicked, this, &Grading2016Panel::addMember);
    connect(btnMemberDel, &QPushButton::clicked, this, &Grading2016Panel::deleteMember);
}

void Grading2016Panel::setAssessment(const Assessment &a)
{
    // m_data must be set before filling, because every fill function reads from it.
    m_data = a;
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        cbbGround->setCurrentIndex(a.groundDangerous ? 1 : 0);
        labedtHeight->setText(a.height);
        labedtGroundNote->setText(a.groundNote);
        spnStoreys->setValue(a.storeys);
        spnBasements->setValue(a.basements);
        chkDirect->setChecked(a.direct);
        labedtAffectedArea->setText(a.affectedArea);
        labedtDirectArea->setText(a.buildingArea);
        fillGroundSigns();
        fillLayerTable();
        fillMemberTable();
    }
    // Evaluation runs after the guard is released; it raises its own guard. No edited() is
    // emitted, so loading does not count as a change.
    evaluateAndShow();
}

void Grading2016Panel::setReportArea(const QString &areaSum)
{
    // An unchanged sum returns at once.
    if (areaSum == m_areaSum) return;
    m_areaSum = areaSum;
    labedtDirectArea->setPlaceholderText(
        areaSum.isEmpty() ? QString() : QStringLiteral("合计 %1").arg(areaSum));
    // The report's area sum matters only to direct grading, so only then is the result
    // re-evaluated.
    if (m_data.direct) evaluateAndShow();
}

void Grading2016Panel::setReportLayers(const QString &layers)
{
    bool ok = false;
    // For example "5", while no totals are typed and storeys is 1, sets the spin box to 5. Its
    // valueChanged then reaches takeEdit, rebuilds the layer table and emits edited.
    const int n = layers.trimmed().toInt(&ok);
    // Only while nothing is typed for the layers: what the user counted is never moved.
    if (!ok || n < 1 || n > 199 || !m_data.totals.isEmpty() || n == m_data.storeys || m_readOnly)
        return;
    spnStoreys->setValue(n); // told as an edit: the report's table changes with its storeys
}

void Grading2016Panel::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    for (QLineEdit *e : {labedtHeight, labedtGroundNote, labedtAffectedArea, labedtDirectArea})
        e->setReadOnly(readOnly);
    for (QSpinBox *s : {spnStoreys, spnBasements})
        s->setReadOnly(readOnly);
    for (QWidget *w :
         std::initializer_list<QWidget *>{cbbGround, chkDirect, btnMemberAdd, btnMemberDel})
        w->setEnabled(!readOnly);
    // Editable tables get every edit trigger, whatever they had before.
    for (QTableWidget *t : {tblLayers, tblDangerMembers})
        t->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::AllEditTriggers);
    const QScopedValueRollback<bool> filling(m_filling, true);
    // Both sign lists are rebuilt because whether their items can be ticked is decided when each
    // item is made.
    fillGroundSigns();
    fillMemberSigns();
}

void Grading2016Panel::takeEdit()
{
    if (m_filling) return;
    // The old storeys, basements and height class are kept so that only what they feed is rebuilt
    // after reading the controls.
    const int storeys = m_data.storeys;
    const int basements = m_data.basements;
    const bool tall = m_data.isTall();
    readControls();
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        // Rebuilding the layer table replaces its items, so it happens only when the layer counts
        // change.
        if (storeys != m_data.storeys || basements != m_data.basements) fillLayerTable();
        // The ground sign list depends on whether the house is tall, so it is refilled only when
        // that changes.
        if (tall != m_data.isTall()) fillGroundSigns();
    }
    fillMemberSigns(); // the material or kind may have changed
    evaluateAndShow();
    showPhotoCounts(); // a member's place may have changed
    emit edited();
}

void Grading2016Panel::readControls()
{
    m_data.groundDangerous = cbbGround->currentIndex() == 1;
    m_data.height = labedtHeight->text().trimmed();
    m_data.groundNote = labedtGroundNote->text();
    // Ground signs shown in the list are kept only if ticked, so unticking one drops it.
    QStringList ground;
    for (int i = 0; i < lstGroundSigns->count(); ++i)
        if (lstGroundSigns->item(i)->checkState() == Qt::Checked)
            ground << lstGroundSigns->item(i)->data(Qt::UserRole).toString();
    // Signs of the other clause (the house's height changed) stay as chosen.
    for (const QString &s : std::as_const(m_data.groundSigns))
        if (!ground.contains(s) && lstGroundSigns->findItems(s, Qt::MatchStartsWith).empty())
            ground << s;
    m_data.groundSigns = ground;
    m_data.storeys = spnStoreys->value();
    m_data.basements = spnBasements->value();
    m_data.direct = chkDirect->isChecked();
    m_data.affectedArea = labedtAffectedArea->text().trimmed();
    m_data.buildingArea = labedtDirectArea->text().trimmed();
    for (int row = 0; row < tblLayers->rowCount(); ++row) {
        const int layer = tblLayers->item(row, 0)->data(Qt::UserRole).toInt();
        // Layer 0 is the foundation row, whose single count sits in the foundation column.
        if (layer == 0) {
            m_data.foundationTotal =
                tblLayers->item(row, FoundationColumn)->data(TotalRole).toLongLong();
            continue;
        }
        KindTotals t{};
        for (int k = 0; k < KindCount; ++k)
            t[std::size_t(k)] =
                tblLayers->item(row, FirstKindColumn + k)->data(TotalRole).toLongLong();
        // An all-zero layer is stored only if it is already present. Untouched layers therefore
        // add nothing, and totals stays empty until the user types a count, which setReportLayers
        // relies on.
        if (std::any_of(t.cbegin(), t.cend(), [](qint64 n) { return n != 0; }) ||
            m_data.totals.contains(layer))
            m_data.totals.insert(layer, t);
    }
    QList<ListedMember> members;
    const QHash<QString, int> layers = layerNumbers();
    // Only rows below the listed member count are read, so the carried rows appended after them
    // never become members.
    for (int row = 0; row < m_data.members.size() && row < tblDangerMembers->rowCount(); ++row)
        members << memberOfRow(row, layers);
    m_data.members = members;
}

ListedMember Grading2016Panel::memberOfRow(int row) const
{
    return memberOfRow(row, layerNumbers());
}

QHash<QString, int> Grading2016Panel::layerNumbers() const
{
    QHash<QString, int> out;
    for (int layer : m_data.layers())
        out.insert(layerName(layer), layer);
    return out;
}

ListedMember Grading2016Panel::memberOfRow(int row, const QHash<QString, int> &layers) const
{
    // The row starts from the stored member, so its signs, and a layer or kind whose text is not
    // recognised, keep their stored values.
    ListedMember m = row < m_data.members.size() ? m_data.members.at(row) : ListedMember();
    const auto text = [&](int column) {
        const QTableWidgetItem *item = tblDangerMembers->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    m.layer = layers.value(text(MLayer), m.layer);
    if (const int k = kindOfName(text(MKind)); k >= 0) m.kind = Kind(k);
    m.position = text(MPosition);
    m.material = text(MMaterial);
    m.state = text(MState);
    // The skipped layers are split from the cell text with splitList.
    m.skipped = splitList(text(MSkipped));
    const int carries = kindOfName(text(MCarries));
    // Only a layer 0 member carries a kind, and choosing NoCarry (index -1) leaves it unset.
    m.carries = m.layer == 0 && carries >= 0 ? std::optional<Kind>(Kind(carries)) : std::nullopt;
    return m;
}

void Grading2016Panel::fillGroundSigns()
{
    lstGroundSigns->clear();
    // The list offered depends on whether the house is tall, and each stored sign number comes
    // back ticked.
    for (const Sign &s : groundSigns(m_data.isTall()))
        lstGroundSigns->addItem(signItem(s, m_data.groundSigns.contains(s.number), m_readOnly));
}

void Grading2016Panel::fillLayerTable()
{
    // markProblem resets the background of every item in m_marked, so pointers to items about to
    // be replaced must go first.
    m_marked.clear(); // their items go
    const QList<int> layers = m_data.layers();
    tblLayers->setRowCount(int(layers.size()));
    for (int row = 0; row < layers.size(); ++row) {
        const int layer = layers.at(row);
        auto *name = fixedItem(layerName(layer));
        name->setData(Qt::UserRole, layer);
        tblLayers->setItem(row, 0, name);
        for (int column = FoundationColumn; column < RatioColumn; ++column) {
            // The foundation column applies only to layer 0, and the kind columns only to the
            // other layers. For example, layer 0 with column 3 and layer 2 with column 1 are both
            // blocked.
            const bool applies = (layer == 0) == (column == FoundationColumn);
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (!applies) {
                // A blocked cell is selectable but not enabled. showLayerCounts skips it by that
                // flag, and readControls reads its unset count as 0.
                item->setFlags(Qt::ItemIsSelectable);
                item->setBackground(palette().window());
            } else {
                // Only the count is stored here; its text is written by showLayerCounts.
                item->setData(TotalRole, layer == 0
                                             ? m_data.foundationTotal
                                             : m_data.total(layer, Kind(column - FirstKindColumn)));
            }
            tblLayers->setItem(row, column, item);
        }
        tblLayers->setItem(row, RatioColumn, fixedItem(QString()));
        tblLayers->setItem(row, GradeColumn, fixedItem(QString()));
    }
}

void Grading2016Panel::fillMemberTable()
{
    m_marked.clear(); // their items go
    // setRowCount(0) also drops the carried rows, so clearing m_shownCarried makes showCarried
    // append them again.
    m_shownCarried.clear();
    tblDangerMembers->setRowCount(0);
    tblDangerMembers->setRowCount(int(m_data.members.size()));
    for (int row = 0; row < m_data.members.size(); ++row) {
        const ListedMember &m = m_data.members.at(row);
        const QStringList texts{layerName(m.layer),
                                m.layer == 0 ? FoundationMember : nameOf(m.kind),
                                m.position,
                                m.material,
                                m.signs.join(QStringLiteral("、")),
                                m.state,
                                m.layer == 0 ? (m.carries ? nameOf(*m.carries) : NoCarry)
                                             : QString(),
                                m.skipped.join(QStringLiteral("、")),
                                photoCountText(memberKey(m))};
        for (int column = 0; column < MemberColumns; ++column) {
            // The signs and photo cells are fixed, because signs are ticked in the list beside the
            // table and photos are counted elsewhere.
            auto *item = column == MSigns || column == MPhotos
                             ? fixedItem(texts.at(column))
                             : new QTableWidgetItem(texts.at(column));
            tblDangerMembers->setItem(row, column, item);
        }
    }
}

void Grading2016Panel::evaluateAndShow()
{
    // Direct grading uses the report's area sum.
    m_eval = evaluate(m_data, m_areaSum);
    // Writing result text into table items emits itemChanged, which the guard keeps out of
    // takeEdit.
    const QScopedValueRollback<bool> filling(m_filling, true);
    showLayerCounts();
    showCarried();
    markProblem();
    emit evaluated();
}

void Grading2016Panel::showLayerCounts()
{
    QHash<int, const LayerResult *> results;
    // Layer results are shown only when a house evaluation exists and the ground did not decide
    // the grade. They are matched to layers by position in m_data.layers().
    if (m_eval.house && !m_eval.house->byGround) {
        const QList<int> layers = m_data.layers();
        for (int i = 0; i < m_eval.house->layers.size() && i < layers.size(); ++i)
            results.insert(layers.at(i), &m_eval.house->layers.at(i));
    }
    for (int row = 0; row < tblLayers->rowCount(); ++row) {
        const int layer = tblLayers->item(row, 0)->data(Qt::UserRole).toInt();
        for (int column = FoundationColumn; column < RatioColumn; ++column) {
            QTableWidgetItem *item = tblLayers->item(row, column);
            // Blocked cells are skipped. In the rest, k is negative only in the foundation column,
            // where the foundation counts are used instead.
            if (!(item->flags() & Qt::ItemIsEnabled)) continue;
            const qint64 total = item->data(TotalRole).toLongLong();
            const int k = column - FirstKindColumn;
            // A layer missing from the hash gives a value-initialized array, so its counts read as
            // zero.
            const qint64 dangerous = layer == 0 ? m_eval.foundationDangerous
                                                : m_eval.dangerous.value(layer).at(std::size_t(k));
            const qint64 carried =
                layer == 0 ? 0 : m_eval.carriedCounts.value(layer).at(std::size_t(k));
            // For example, total 20 with 3 dangerous and 1 carried shows "20 / 危3（传1）". A cell
            // with a total of 0 and nothing dangerous stays blank.
            QString text = total == 0 && dangerous == 0 ? QString() : QString::number(total);
            if (dangerous > 0) text += QStringLiteral(" / 危%1").arg(dangerous);
            if (carried > 0) text += QStringLiteral("（传%1）").arg(carried);
            setTextOf(item, text);
            const QString tip =
                carried > 0 ? QStringLiteral("其中 %1 个由下层传递").arg(carried) : QString();
            if (item->toolTip() != tip) item->setToolTip(tip);
        }
        const LayerResult *r = results.value(layer);
        // Layers with no result show an empty ratio and grade.
        setTextOf(tblLayers->item(row, RatioColumn),
                  r ? r->ratio.percent() + QLatin1Char('%') : QString());
        setTextOf(tblLayers->item(row, GradeColumn), r ? textOf(r->grade) : QString());
    }
}

void Grading2016Panel::showCarried()
{
    const int listed = int(m_data.members.size());
    // Most edits change no carried member: a tall house carries thousands, left as they are.
    if (m_eval.carried == m_shownCarried &&
        tblDangerMembers->rowCount() == listed + m_shownCarried.size())
        return;
    m_shownCarried = m_eval.carried;
    // The carried rows follow the listed ones, and the resize also removes carried rows left over
    // from before.
    tblDangerMembers->setRowCount(listed + int(m_eval.carried.size()));
    for (int i = 0; i < m_eval.carried.size(); ++i) {
        const CarriedRow &c = m_eval.carried.at(i);
        const QStringList texts{layerName(c.layer), nameOf(c.kind), c.position,
                                QString(),          QString(),      CarriedText,
                                QString(),          QString(),      QString()};
        for (int column = 0; column < MemberColumns; ++column) {
            auto *item = fixedItem(texts.at(column));
            // The placeholder colour sets these derived rows apart from typed ones.
            item->setForeground(palette().placeholderText());
            tblDangerMembers->setItem(listed + i, column, item);
        }
    }
}

QString Grading2016Panel::photoCountText(const QString &key) const
{
    const int n = m_photoCounts.value(key);
    // A zero or missing count shows as blank.
    return n > 0 ? QString::number(n) : QString();
}

void Grading2016Panel::setPhotoCounts(const QHash<QString, int> &counts)
{
    m_photoCounts = counts;
    // Only the photo column is refreshed; the member table is not rebuilt.
    showPhotoCounts();
}

void Grading2016Panel::showPhotoCounts()
{
    // Only listed rows have photo counts, and their setText runs under the guard so takeEdit
    // ignores it.
    const QScopedValueRollback<bool> filling(m_filling, true);
    for (int row = 0; row < m_data.members.size() && row < tblDangerMembers->rowCount(); ++row) {
        QTableWidgetItem *item = tblDangerMembers->item(row, MPhotos);
        const QString text = photoCountText(memberKey(m_data.members.at(row)));
        if (item && item->text() != text) item->setText(text);
    }
}

void Grading2016Panel::markProblem()
{
    // The previous marks are cleared first, so at most one problem is shown.
    for (QTableWidgetItem *item : std::as_const(m_marked))
        item->setBackground(QBrush());
    m_marked.clear();
    if (!m_eval.problem) {
        lblProblem->clear();
        lblProblem->hide();
        return;
    }
    const Problem &p = *m_eval.problem;
    lblProblem->setText(QStringLiteral("不能评定：%1").arg(p.message));
    lblProblem->show();
    const QBrush error(QColor(255, 205, 205));
    const auto mark = [&](QTableWidgetItem *item) {
        if (!item) return;
        item->setBackground(error);
        m_marked << item;
    };
    // A problem on a listed member marks that whole row and nothing in the layer table.
    if (p.member >= 0 && p.member < tblDangerMembers->rowCount()) {
        for (int column = 0; column < MemberColumns; ++column)
            mark(tblDangerMembers->item(p.member, column));
        return;
    }
    for (int row = 0; row < tblLayers->rowCount(); ++row) {
        if (tblLayers->item(row, 0)->data(Qt::UserRole).toInt() != p.layer) continue;
        // In the layer table the problem lands on the foundation column for layer 0, on the kind's
        // column when a kind is given, or else on the layer's name. For example, layer 3 with kind
        // 2 marks column 4.
        const int column = p.layer == 0  ? FoundationColumn
                           : p.kind >= 0 ? FirstKindColumn + p.kind
                                         : 0;
        mark(tblLayers->item(row, column));
    }
}

void Grading2016Panel::fillMemberSigns()
{
    const QScopedValueRollback<bool> filling(m_filling, true);
    lstMemberSigns->clear();
    const int row = tblDangerMembers->currentRow();
    // No current row, or a carried row, leaves the list empty.
    if (row < 0 || row >= m_data.members.size()) return;
    const ListedMember &m = m_data.members.at(row);
    // The signs offered follow the member's material and kind; a foundation member passes no kind.
    for (const Sign &s :
         memberSigns(m.material, m.layer == 0 ? std::nullopt : std::optional<Kind>(m.kind)))
        lstMemberSigns->addItem(signItem(s, m.signs.contains(s.number), m_readOnly));
}

void Grading2016Panel::memberSignToggled(QListWidgetItem *item)
{
    if (m_filling) return;
    const int row = tblDangerMembers->currentRow();
    if (row < 0 || row >= m_data.members.size()) return;
    QStringList &signs = m_data.members[row].signs;
    const QString number = item->data(Qt::UserRole).toString();
    // Removing before appending keeps each number once, and a newly ticked sign goes to the end.
    signs.removeAll(number);
    if (item->checkState() == Qt::Checked) signs << number;
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        // Only the signs cell is rewritten, under the guard, and the other controls are not read
        // back.
        tblDangerMembers->item(row, MSigns)->setText(signs.join(QStringLiteral("、")));
    }
    emit edited();
    evaluateAndShow();
}

void Grading2016Panel::addMember()
{
    if (m_readOnly) return;
    // Edits still in the tables are read first, so rebuilding from m_data does not lose them.
    readControls();
    ListedMember m;
    // A new line starts where the one before it is: members are listed storey by storey.
    const int current = tblDangerMembers->currentRow();
    // With no current listed row, the new member starts from a default ListedMember.
    if (current >= 0 && current < m_data.members.size()) {
        m.layer = m_data.members.at(current).layer;
        m.kind = m_data.members.at(current).kind;
        m.material = m_data.members.at(current).material;
    }
    m_data.members << m;
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        fillMemberTable();
    }
    evaluateAndShow();
    emit edited();
    // The cursor lands in the new row's position cell, the first field the user has to type.
    tblDangerMembers->setCurrentCell(int(m_data.members.size()) - 1, MPosition);
    tblDangerMembers->setFocus();
}

void Grading2016Panel::deleteMember()
{
    const int row = tblDangerMembers->currentRow();
    // Carried rows lie past the listed count and cannot be deleted.
    if (m_readOnly || row < 0 || row >= m_data.members.size()) return;
    readControls();
    m_data.members.removeAt(row);
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        fillMemberTable();
    }
    evaluateAndShow();
    emit edited();
    // The cursor stays at the same index, or moves to the last row. For example, deleting index 4
    // of 5 members leaves 4 and selects index 3.
    if (!m_data.members.isEmpty())
        tblDangerMembers->setCurrentCell(qMin(row, int(m_data.members.size()) - 1), MLayer);
}
