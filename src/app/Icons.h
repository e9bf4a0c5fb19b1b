#pragma once

#include <QIcon>
#include <QString>

struct MainCommands;

// The program's icon and the icons of its commands. Command icons come from the desktop's icon
// theme by their freedesktop names; where the theme has none (or there is no theme at all) the
// program's own drawings of the same names stand in.
namespace icons {

// The program's own icon in every size it comes in.
QIcon appIcon();
// The theme's icon of that name, else the program's own drawing of it (null for a name the
// program does not draw).
QIcon themed(const QString &name);
// Where the desktop named no icon theme (a bare X session), takes a full-colour theme that is
// installed; otherwise leaves the desktop's choice alone.
void chooseIconTheme();
// Once at start: the theme, the program's icon on every window and the desktop entry the task
// bar matches windows with.
void install();
// The menu and tool-bar icons of the main window's commands.
void setCommandIcons(const MainCommands &commands);

} // namespace icons
