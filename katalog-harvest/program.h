#pragma once

#include <QStringList>

namespace katalog_harvest {

// The whole program after the application object is made: the command line without the
// program's name in, the exit status out (see exit_status.h). Prints to standard output only
// the help and the version, everything else to standard error.
int Main(const QStringList& arguments);

} // namespace katalog_harvest
