#pragma once

#include <QDialog>

#include <array>

class QAction;
class QButtonGroup;
class QPushButton;

// "重排窗口": lays the report windows out by one of four of the main window's commands.
class ArrangeWindowsDialog : public QDialog
{
    Q_OBJECT

public:
    // The commands for 平铺, 水平并排, 垂直并排 and 层叠, in that order.
    ArrangeWindowsDialog(const std::array<QAction *, 4> &commands, QWidget *owner);

    QButtonGroup *arrangement = nullptr;
    QPushButton *okButton = nullptr;     // 确定
    QPushButton *cancelButton = nullptr; // 取消
    QPushButton *applyButton = nullptr;  // 应用

private:
    void apply();

    std::array<QAction *, 4> m_commands;
};
