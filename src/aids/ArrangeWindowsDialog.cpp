/*
 * Lets the user pick one of four window layouts with radio buttons and runs the matching command
 * from the array given at construction, where the array index equals the button id. 应用 runs it and
 * keeps the dialog up; 确定 runs it and then accepts; 取消 only rejects. The dialog is modal and fixed
 * in size, and it deletes itself when closed.
 */
#include "ArrangeWindowsDialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ArrangeWindowsDialog::ArrangeWindowsDialog(const std::array<QAction *, 4> &commands, QWidget *owner)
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
    arrangement = new QButtonGroup(box);
    // Object names are RadioGroup1 and BitBtn1 to BitBtn3, not the member names, so anything that
    // finds these widgets by name must use those.
    arrangement->setObjectName(QStringLiteral("RadioGroup1"));
    int i = 0;
    for (const char *caption : {"平铺", "水平并排", "垂直并排", "层叠"}) {
        auto *r = new QRadioButton(QString::fromUtf8(caption), box);
        arrangement->addButton(r, i++);
        bv->addWidget(r);
    }
    // Checking the first layout up front keeps checkedId() within 0..3, which m_commands.at()
    // needs; -1 would throw.
    arrangement->button(0)->setChecked(true);
    h->addWidget(box);
    auto *buttons = new QVBoxLayout;
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn2"));
    applyButton = new QPushButton(QStringLiteral("应用"), this);
    applyButton->setObjectName(QStringLiteral("BitBtn3"));
    for (QPushButton *b : {okButton, cancelButton, applyButton})
        buttons->addWidget(b);
    buttons->addStretch();
    h->addLayout(buttons);
    connect(applyButton, &QPushButton::clicked, this, &ArrangeWindowsDialog::apply);
    // The command runs while the dialog is still shown; accept() then ends the modal loop.
    connect(okButton, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(235, 153);
}

void ArrangeWindowsDialog::apply()
{
    // Nothing happens for a null or disabled command, so pressing 确定 then just closes the dialog.
    if (QAction *command = m_commands.at(arrangement->checkedId()); command && command->isEnabled())
        command->trigger();
}
