#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

// Checks a number field's text: empty or a number passes (true). Otherwise the field gets the
// focus, the user hears a beep and reads why, and false tells the caller to put back the text
// the field had before.
bool CheckNumberText(QWidget *field, const QString &text);

// "配置": the program's options, read from and stored into config.ini.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *owner);

    QTabWidget *tabs = nullptr;
    QCheckBox *chkboxAutoOpenItem = nullptr;
    QGroupBox *autoSaveGroup = nullptr;
    QSpinBox *autoSaveMinutes = nullptr;
    QCheckBox *CB_IsPrintSoftMess = nullptr;
    QCheckBox *useDefaultsBox = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    // The options were stored: the auto-save interval for the newest report window, in ms.
    void autoSaveIntervalChanged(int milliseconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOptions();
    void storeOptions();
    void autoSaveTimeChanged();

    int m_enteredValue = 0; // the interval when the field got the focus
    bool m_loading = false;
};
