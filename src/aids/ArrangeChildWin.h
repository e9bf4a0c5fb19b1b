#pragma once

#include <QDialog>

#include <array>

class QAction;
class QButtonGroup;
class QPushButton;

// "重排窗口": lays the report windows out by one of four of the main window's commands.
class TfrmArrangeChildWin : public QDialog
{
    Q_OBJECT

public:
    // The commands for 平铺, 水平并排, 垂直并排 and 层叠, in that order.
    TfrmArrangeChildWin(const std::array<QAction *, 4> &commands, QWidget *owner);

    QButtonGroup *RadioGroup1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // 确定
    QPushButton *BitBtn2 = nullptr; // 取消
    QPushButton *BitBtn3 = nullptr; // 应用

private:
    void apply();

    std::array<QAction *, 4> m_commands;
};
