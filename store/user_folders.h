#pragma once

// Where a user's files of every program live, before the program's own folder "harvester":
// on Linux the XDG base directories, on Windows the user's application data folders.

#include <QString>

namespace store {

// $XDG_DATA_HOME ($HOME/.local/share when unset, empty or relative); on Windows %LOCALAPPDATA%,
// which stays on this machine: the desktop catalogue's folder's parent.
QString UserDataFolder();

// $XDG_CONFIG_HOME ($HOME/.config when unset, empty or relative); on Windows %APPDATA%, which
// roams with the user: the settings file's folder's parent.
QString UserConfigFolder();

} // namespace store
