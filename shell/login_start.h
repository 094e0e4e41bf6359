// Starting the program with the person's desktop session: an entry in
// their XDG autostart folder, $XDG_CONFIG_HOME/autostart/mirte.desktop
// (the freedesktop.org rules for desktop applications that start with the
// session). Whether automatic reply then starts by itself is the settings'
// own auto-start.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace mirte {

QString LoginStartEntryPath();

// Whether the session starts the program: the entry exists and is neither
// hidden nor switched off (Hidden, X-GNOME-Autostart-enabled).
bool StartsAtLogin();

// Writes the entry that runs `command` (the program and its arguments), or
// removes it. False when the file could not be written or removed.
bool SetStartAtLogin(bool on, const QStringList& command);

// The command that starts this program as it runs now: its own path, and
// --dir when it works in a folder other than the default one.
QStringList ThisProgramsCommand();

}  // namespace mirte
