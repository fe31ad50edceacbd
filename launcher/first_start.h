#pragma once

// The menu entry's start of the window on Windows, the counterpart of the Linux launcher script
// (packaging/harvester-start.in): the window opens katalog.mdb in its working folder and never
// makes it, so every user's first start makes the desktop catalogue's folder with an empty
// catalogue, by the installed make-katalog, before the window starts there.

#include <QString>

namespace launcher {

// The programs the start runs, by their paths.
struct Programs {
    QString makeKatalog;
    QString window;
};

// Makes `folder` with its parents when missing and, when it holds no katalog.mdb, runs
// make-katalog there and waits for it; then starts the window in `folder` without waiting for
// it. An existing catalogue is left as it is, and a make-katalog that fails or cannot start is
// passed over: the window then says that the catalogue is missing. True when the window started;
// false (and nothing started) when the folder cannot be made or the window cannot start.
bool StartInCatalogueFolder(const QString& folder, const Programs& programs);

} // namespace launcher
