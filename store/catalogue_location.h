#pragma once

#include <QString>

namespace store {

// Which catalogue file a companion program (katalog-export, katalog-harvest) works on.
struct CatalogueLocation {
    QString path;
    // True when it is the desktop catalogue rather than the one named or the current folder's:
    // the program then says which file it used.
    bool desktop = false;
};

// `given` (from --catalogue) when not empty; else ./katalog.mdb when it exists (or is a symbolic
// link, whether or not its file exists); else the desktop
// catalogue $XDG_DATA_HOME/harvester/katalog.mdb ($HOME/.local/share when the variable is unset,
// empty or relative; %LOCALAPPDATA%\harvester\katalog.mdb on Windows), which the menu's
// launcher uses.
CatalogueLocation LocateCatalogue(const QString& given);

// The desktop catalogue's folder: harvester in the user's data folder (UserDataFolder()), where
// the menu entry starts the window.
QString DesktopCatalogueFolder();

} // namespace store
