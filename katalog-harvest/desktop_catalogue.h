#pragma once

// The desktop catalogue made on first use, as the menu's launcher makes it: a harvest by the
// timer in a fresh account finds no catalogue yet, and a missing desktop catalogue is no fault
// of the user's. Only the desktop default is made; a catalogue named by --catalogue never is.

#include <QString>

namespace katalog_harvest {

// Makes an empty catalogue at `path` (its folder too, private to the user) when no file is
// there; true when this call made it. The file appears whole or not at all, so a window or
// another harvest starting at the same moment never opens it half made, and of two harvests
// that make it at once one file stays. Throws cli::Error (NoCatalogue) when it cannot be made.
bool MakeDesktopCatalogue(const QString& path);

} // namespace katalog_harvest
