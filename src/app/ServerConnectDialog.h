#pragma once

#include "ServerDatabase.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// 连接服务器数据库: where the office's database server is and who connects, the years it holds
// (listed by 连接), and OK opens the chosen year. The connections opened are offered again next
// time, without their passwords; a password is kept only in the desktop's secret store, when
// the user asks for it and the desktop has one.
class ServerConnectDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens the year in a report window; false (having said why) keeps the dialog open.
    using Opener = std::function<bool(const serverdb::Address &, int year)>;

    // title and okText name what OK does with the year (by default: open it).
    ServerConnectDialog(Opener open, QWidget *owner, const QString &title = QString(),
                        const QString &okText = QString());

    // The connection as the fields name it.
    serverdb::Address address() const;

    // The recent connections kept in config.ini, newest first (no passwords).
    static QStringList recentConnections();

    QComboBox *recent = nullptr;
    QLineEdit *host = nullptr;
    QSpinBox *port = nullptr;
    QLineEdit *database = nullptr;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QCheckBox *tls = nullptr;
    QCheckBox *savePassword = nullptr;
    QPushButton *connectButton = nullptr;
    QComboBox *year = nullptr;
    QLabel *status = nullptr;
    QDialogButtonBox *buttons = nullptr;

public slots:
    void accept() override;
    // Connects with the fields and lists the server's years.
    void listYears();
    // The address whose year could not be opened, in the fields, and the whole reason.
    void showFailedOpen(const serverdb::Address &address, int chosenYear, const QString &why);

private:
    void layOut();
    void connectFields();
    void offerRecent();
    void chooseRecent(int index);
    void fieldsChanged();
    void remember(int chosenYear);
    void say(const QString &text, bool failure);
    void fitStatus();

    Opener m_open;
    int m_wantedYear = 0; // the year of the recent connection chosen
    bool m_filling = false;
};
