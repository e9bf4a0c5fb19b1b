/*
 * Shows a fixed-size modal dialog whose four radio buttons choose among the four commands passed
 * in. Each button's id is used as the index into that array. 应用 triggers the chosen command and
 * keeps the dialog open, 确定 triggers it and then accepts, and 取消 only rejects. The array of
 * command pointers is copied at construction, and the dialog deletes itself once closed.
 */
#include "ArrangeChildWin.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmArrangeChildWin::TfrmArrangeChildWin(const std::array<QAction *, 4> &commands, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint),
      m_commands(commands)
{
    setObjectName(QStringLiteral("frmArrangeChildWin"));
    setWindowTitle(QStringLiteral("重排窗口"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto *h = new QHBoxLayout(this);
    auto *box = new QGroupBox(QStringLiteral("排列方式"), this);
    auto *bv = new QVBoxLayout(box);
    // Tight enough for the fixed client area of 235 x 153.
    h->setContentsMargins(8, 8, 8, 8);
    bv->setContentsMargins(8, 4, 8, 4);
    bv->setSpacing(2);
    RadioGroup1 = new QButtonGroup(box);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    int i = 0;
    // Ids count up with the captions, so id 2 (垂直并排) picks commands[2]; the caller's array must
    // follow the same order.
    for (const char *caption : {"平铺", "水平并排", "垂直并排", "层叠"}) {
        auto *r = new QRadioButton(QString::fromUtf8(caption), box);
        RadioGroup1->addButton(r, i++);
        bv->addWidget(r);
    }
    // apply() needs one button checked: with none, checkedId() is -1 and at() throws
    // std::out_of_range.
    RadioGroup1->button(0)->setChecked(true);
    h->addWidget(box);
    auto *buttons = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("确定"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("应用"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        buttons->addWidget(b);
    buttons->addStretch();
    h->addLayout(buttons);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmArrangeChildWin::apply);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(235, 153);
}

void TfrmArrangeChildWin::apply()
{
    // A null or disabled command is skipped without a message, so 确定 then closes the dialog
    // without arranging anything.
    if (QAction *command = m_commands.at(RadioGroup1->checkedId()); command && command->isEnabled())
        command->trigger();
}
