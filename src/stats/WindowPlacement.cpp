#include "WindowPlacement.h"

#include "AppState.h"
#include "IniFile.h"

#include <QByteArray>
#include <QWidget>

namespace {

const QString Section = QStringLiteral("Windows");

} // namespace

namespace windowplacement {

void restore(QWidget *window, const QString &key, QSize initial)
{
    // A dialog of the main window is transient to it, and window managers seldom offer to
    // maximise one; a window of its own type is resized and maximised like any other.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->resize(initial);
    const QString kept = IniFile(appState().configPath()).readString(Section, key, QString());
    if (!kept.isEmpty()) window->restoreGeometry(QByteArray::fromBase64(kept.toLatin1()));
}

void keep(const QWidget *window, const QString &key)
{
    try {
        IniFile(appState().configPath())
            .writeString(Section, key, QString::fromLatin1(window->saveGeometry().toBase64()));
    } catch (...) {
        // A size not kept is no reason to trouble the user closing the window.
    }
}

} // namespace windowplacement
