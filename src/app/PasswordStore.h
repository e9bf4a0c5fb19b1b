#pragma once

#include <QString>

// Server passwords in the desktop's secret store (the Secret Service, through QtKeychain),
// never in a file of ours. Keyed by the connection as the list of recent connections names it.
namespace passwordstore {

// Whether the desktop offers a secret store; else why not, in the user's words.
bool available(QString *why = nullptr);

// The password kept for the connection; empty when there is none or the store cannot be read.
QString read(const QString &connection);
// Keeps the password; false with the reason when the store refused it.
bool write(const QString &connection, const QString &password, QString *why = nullptr);
// Forgets the password kept for the connection, if any.
void remove(const QString &connection);

} // namespace passwordstore
