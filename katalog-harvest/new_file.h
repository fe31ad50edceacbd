#pragma once

// The two steps of making the desktop catalogue that the systems do differently.

#include <QString>

namespace katalog_harvest {

// Makes `folder` and its parents private to the user (as the launcher's umask 077 on Linux; on
// Windows a folder under the user's profile is the user's by inheritance). True when made.
bool MakePrivateFolder(const QString& folder);

struct NewName {
    enum class Outcome { Placed, Taken, Failed };
    Outcome outcome;
    QString reason; // the system's, when Failed
};

// Gives the whole file `scratch` the name `path` unless something is there already, which is
// left as it is (Linux: a hard link, Windows: a move that does not replace). `scratch` may stay.
NewName PlaceUnderNewName(const QString& scratch, const QString& path);

} // namespace katalog_harvest
