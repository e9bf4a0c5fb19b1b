/*
 * Lets the user connect to a server database and choose a report year before opening it. Fields
 * are filled by hand or from up to eight recent connections kept in the config file; Connect lists
 * the server's years, and only a chosen year enables Ok. accept hands the address and year to the
 * Opener; on success it stores the connection, without its password, at the top of the recent list
 * and keeps or forgets the password in the password store. m_filling stops programmatic filling
 * from clearing the years, and any user edit clears them, so a year always belongs to the fields
 * shown.
 */
#include "ServerConnectDialog.h"

#include "AppError.h"
#include "AppState.h"
#include "Clock.h"
#include "Guard.h"
#include "IniFile.h"
#include "PasswordStore.h"
#include "Sql.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Section = QStringLiteral("ServerConnections");
// Recent connections live under keys Recent1 to Recent8: recentKey(0) gives "Recent1".
constexpr int RecentCount = 8;

QString recentKey(int i)
{
    return QStringLiteral("Recent%1").arg(i + 1);
}

// The connection without its year: the key its password is kept under.
QString passwordKey(const serverdb::Address &address)
{
    // Without the year, one saved password serves the same connection whatever year is opened.
    return serverdb::toUrl(address);
}

// A recent connection as the list shows it: user@server/database, year.
QString recentText(const QString &url)
{
    // fromUrl throws AppError for text that is no connection; a year of 0 means the URL has none,
    // and it is left off the text.
    int year = 0;
    const serverdb::Address a = serverdb::fromUrl(url, &year);
    QString text = QStringLiteral("%1@%2").arg(a.user, a.shown());
    if (year != 0) text += QStringLiteral("，%1 年").arg(year);
    return text;
}

// Holds the wait cursor for one scope, so it is restored even when connecting throws.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

ServerConnectDialog::ServerConnectDialog(Opener open, QWidget *owner, const QString &title,
                                         const QString &okText)
    : QDialog(owner), m_open(std::move(open))
{
    setObjectName(QStringLiteral("dlgServerConnect"));
    // The dialog frees itself on close; callers must not keep its pointer past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title.isEmpty() ? QStringLiteral("连接服务器数据库") : title);

    recent = new QComboBox(this);
    recent->setObjectName(QStringLiteral("cbbRecent"));
    host = new QLineEdit(this);
    host->setObjectName(QStringLiteral("edtHost"));
    host->setPlaceholderText(QStringLiteral("服务器的名称或 IP 地址"));
    port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("spnPort"));
    port->setRange(1, 65535);
    port->setValue(5432);
    database = new QLineEdit(this);
    database->setObjectName(QStringLiteral("edtDatabase"));
    user = new QLineEdit(this);
    user->setObjectName(QStringLiteral("edtUser"));
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("edtPassword"));
    password->setEchoMode(QLineEdit::Password);
    savePassword = new QCheckBox(QStringLiteral("保存密码(&M)"), this);
    savePassword->setObjectName(QStringLiteral("chkSavePassword"));
    tls = new QCheckBox(QStringLiteral("加密连接(&T)"), this);
    tls->setObjectName(QStringLiteral("chkTls"));
    tls->setToolTip(QStringLiteral("要求与服务器之间的连接加密（TLS）；服务器不支持时不能连接。"));
    connectButton = new QPushButton(QStringLiteral("连接(&L)"), this);
    connectButton->setObjectName(QStringLiteral("btnConnect"));
    // Without auto-default, only the explicit setDefault calls decide what Enter presses.
    connectButton->setAutoDefault(false);
    year = new QComboBox(this);
    year->setObjectName(QStringLiteral("cbbYear"));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("lblStatus"));
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(okText.isEmpty() ? QStringLiteral("打开(&O)") : okText);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    // Order matters: connectFields must disable savePassword before offerRecent fills the first
    // connection, because chooseRecent reads the password store only when that box is enabled.
    layOut();
    connectFields();
    offerRecent();
}

void ServerConnectDialog::layOut()
{
    auto *form = new QFormLayout;
    // Each caption becomes a label whose mnemonic moves focus to its field.
    const auto row = [&](const char *caption, QWidget *field) {
        auto *label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row("最近的连接(&R):", recent);
    row("服务器(&S):", host);
    row("端口(&P):", port);
    row("数据库(&D):", database);
    row("用户名(&U):", user);
    row("密码(&W):", password);
    form->addRow(QString(), savePassword);
    form->addRow(QString(), tls);
    form->addRow(QString(), connectButton);
    form->addRow(status); // the whole width: a reason may take several lines
    row("鉴定年份(&Y):", year);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    // Tab moves down the form in the order the fields are laid out, ending at the buttons.
    setTabOrder(recent, host);
    setTabOrder(host, port);
    setTabOrder(port, database);
    setTabOrder(database, user);
    setTabOrder(user, password);
    setTabOrder(password, savePassword);
    setTabOrder(savePassword, tls);
    setTabOrder(tls, connectButton);
    setTabOrder(connectButton, year);
    setTabOrder(year, buttons);
}

void ServerConnectDialog::connectFields()
{
    // An unavailable password store disables the box, with its reason as tooltip; accept then
    // neither writes nor removes a password.
    if (QString why; !passwordstore::available(&why)) {
        savePassword->setEnabled(false);
        savePassword->setToolTip(why);
    }

    connect(connectButton, &QPushButton::clicked, this, &ServerConnectDialog::listYears);
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerConnectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ServerConnectDialog::reject);
    // textEdited fires only on user typing, but the port and TLS signals also fire when code sets
    // them, which is why fieldsChanged checks m_filling.
    for (QLineEdit *field : {host, database, user, password})
        connect(field, &QLineEdit::textEdited, this, &ServerConnectDialog::fieldsChanged);
    connect(port, &QSpinBox::valueChanged, this, &ServerConnectDialog::fieldsChanged);
    connect(tls, &QCheckBox::toggled, this, &ServerConnectDialog::fieldsChanged);
    // Enter connects until the years are listed, then opens the one chosen.
    connect(year, &QComboBox::currentIndexChanged, this, [this] {
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        ok->setEnabled(year->currentIndex() >= 0);
        if (ok->isEnabled())
            ok->setDefault(true);
        else
            connectButton->setDefault(true);
    });
    // Ok starts disabled and Connect is the default until years are listed.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connectButton->setDefault(true);
}

void ServerConnectDialog::offerRecent()
{
    // The item data keeps the full URL; entries that do not parse are not offered.
    for (const QString &url : recentConnections()) {
        QString text;
        try {
            text = recentText(url);
        } catch (const AppError &) {
            continue; // an entry edited by hand into something else is not offered
        }
        recent->addItem(text, url);
    }
    recent->setEnabled(recent->count() > 0);
    // activated fires only on a user's choice, so the first entry is applied directly below.
    connect(recent, &QComboBox::activated, this, &ServerConnectDialog::chooseRecent);
    if (recent->count() > 0) {
        chooseRecent(0);
        // Focus goes to the password, which is empty whenever none was kept.
        password->setFocus();
    } else {
        recent->setPlaceholderText(QStringLiteral("（还没有连接过服务器）"));
        host->setFocus();
    }
}

QStringList ServerConnectDialog::recentConnections()
{
    QStringList out;
    const IniFile ini(appState().configPath());
    for (int i = 0; i < RecentCount; ++i) {
        // Empty and repeated entries are dropped, keeping the first occurrence's order.
        const QString url = ini.readString(Section, recentKey(i), QString()).trimmed();
        if (!url.isEmpty() && !out.contains(url)) out << url;
    }
    return out;
}

// Every field but the password is trimmed, since spaces may belong to a password.
serverdb::Address ServerConnectDialog::address() const
{
    serverdb::Address a;
    a.host = host->text().trimmed();
    a.port = port->value();
    a.database = database->text().trimmed();
    a.user = user->text().trimmed();
    a.password = password->text();
    a.tls = tls->isChecked();
    return a;
}

void ServerConnectDialog::say(const QString &text, bool failure)
{
    // Failures show in red; an empty stylesheet restores the normal colour.
    status->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QString());
    status->setText(text);
    // Also once the dialog being shown has its width.
    fitStatus();
    // The zero-delay call fits again after the event loop has laid out and shown the dialog.
    QTimer::singleShot(0, this, &ServerConnectDialog::fitStatus);
}

void ServerConnectDialog::fitStatus()
{
    // A long reason wraps over several lines: the dialog grows so that every line shows.
    QLayout *l = layout();
    // Only grows the dialog, never shrinks it; a layout without height-for-width leaves the size
    // alone.
    if (!l || !l->hasHeightForWidth()) return;
    l->activate();
    const int needed = l->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
}

// Puts the failed connection back in the fields without clearing anything, keeps the chosen year
// to be preselected after the next listing, and empties the years so Ok stays disabled until the
// user connects again.
void ServerConnectDialog::showFailedOpen(const serverdb::Address &address, int chosenYear,
                                         const QString &why)
{
    m_filling = true;
    host->setText(address.host);
    port->setValue(address.port);
    database->setText(address.database);
    user->setText(address.user);
    tls->setChecked(address.tls);
    password->setText(address.password);
    savePassword->setChecked(!address.password.isEmpty());
    m_filling = false;
    m_wantedYear = chosenYear;
    year->clear();
    say(why, true);
}

void ServerConnectDialog::chooseRecent(int index)
{
    // The password comes from the store only when it is usable; when none is kept, the save box is
    // unchecked.
    const QString url = recent->itemData(index).toString();
    int chosenYear = 0;
    serverdb::Address a;
    try {
        a = serverdb::fromUrl(url, &chosenYear);
    } catch (const AppError &e) {
        say(e.message(), true);
        return;
    }
    m_filling = true;
    host->setText(a.host);
    port->setValue(a.port);
    database->setText(a.database);
    user->setText(a.user);
    tls->setChecked(a.tls);
    const QString kept =
        savePassword->isEnabled() ? passwordstore::read(passwordKey(a)) : QString();
    password->setText(kept);
    savePassword->setChecked(!kept.isEmpty());
    m_filling = false;
    m_wantedYear = chosenYear;
    // Called once after filling, in place of the per-field signals that m_filling suppressed.
    fieldsChanged();
}

void ServerConnectDialog::fieldsChanged()
{
    if (m_filling) return;
    // The years listed were another connection's.
    year->clear();
    say(QString(), false);
}

void ServerConnectDialog::listYears()
{
    // Cleared first, so every early return leaves Ok disabled.
    year->clear();
    const serverdb::Address a = address();
    if (a.host.isEmpty() || a.database.isEmpty() || a.user.isEmpty()) {
        say(QStringLiteral("请填写服务器、数据库和用户名。"), true);
        (a.host.isEmpty() ? host : a.database.isEmpty() ? database : user)->setFocus();
        return;
    }
    QList<int> found;
    try {
        const WaitCursor wait;
        say(QStringLiteral("正在连接服务器 %1 ...").arg(a.shown()), false);
        // The status is painted now because the connect call below blocks the event loop.
        status->repaint();
        // The "years" connection is closed when the try block ends.
        const sql::Connection connection = serverdb::connect(a, QStringLiteral("years"));
        found = serverdb::years(connection.database());
    } catch (const AppError &e) {
        say(e.message(), true);
        return;
    }
    if (found.isEmpty()) {
        say(QStringLiteral("服务器上的这个数据库还没有鉴定年份。请管理员先用 lumarel --init-server "
                           "建立年份。"),
            true);
        return;
    }
    for (const int y : found)
        year->addItem(QString::number(y), y);
    // The year chosen last time, else this year, else the newest.
    int at = year->findData(m_wantedYear);
    if (at < 0) at = year->findData(appClock().now().date().year());
    if (at < 0) at = year->count() - 1;
    year->setCurrentIndex(at);
    say(QStringLiteral("服务器上有 %1 个鉴定年份。").arg(found.size()), false);
    year->setFocus();
}

// The password is cleared so the config file never holds it. The new URL goes first, then older
// entries for other connections up to eight; an entry for the same connection under another year
// is replaced. All eight keys are written, and unused ones get empty strings from list.value.
void ServerConnectDialog::remember(int chosenYear)
{
    serverdb::Address kept = address();
    kept.password.clear();
    const QString url = serverdb::toUrl(kept, chosenYear);
    const QString withoutYear = serverdb::toUrl(kept);
    QStringList list{url};
    for (const QString &old : recentConnections()) {
        // One entry per connection: the year opened last.
        bool same = old == url;
        try {
            same = same || serverdb::toUrl(serverdb::fromUrl(old)) == withoutYear;
        } catch (const AppError &) {
            // Entries that no longer parse are dropped from the list.
            same = true; // not a connection: dropped
        }
        if (!same && list.size() < RecentCount) list << old;
    }
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < RecentCount; ++i)
        values.append({recentKey(i), list.value(i)});
    IniFile(appState().configPath()).writeStrings(Section, values);
}

// Ok and Enter both arrive here; without a chosen year, Enter lists the years instead of opening.
void ServerConnectDialog::accept()
{
    // Enter before the years are listed lists them first.
    if (year->currentIndex() < 0) {
        listYears();
        return;
    }
    const serverdb::Address a = address();
    const int chosenYear = year->currentData().toInt();
    // When the opener reports failure, nothing is remembered and the dialog stays open.
    if (!m_open(a, chosenYear)) return;
    // A failure to remember is passed to guarded so that it does not stop the open from finishing.
    guarded([&] { remember(chosenYear); });
    if (savePassword->isEnabled()) {
        // A password is kept only when the box is checked and it is not empty; otherwise any
        // password kept for this connection is removed.
        if (savePassword->isChecked() && !a.password.isEmpty()) {
            // The store's failure reason is thrown as an AppError inside guarded, the same way as
            // a failure to remember.
            if (QString why; !passwordstore::write(passwordKey(a), a.password, &why))
                guarded([&] { throw AppError(why); });
        } else {
            passwordstore::remove(passwordKey(a));
        }
    }
    QDialog::accept();
}
