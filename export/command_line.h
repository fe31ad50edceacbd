#pragma once

#include <string>
#include <vector>

namespace katalog_export {

// The arguments after the program's name, as the export reads its paths: on Linux the bytes
// as given (command_line_posix.cpp); on Windows UTF-8 from the system's own UTF-16 command line
// (command_line_windows.cpp), since main's argv there is in the ANSI code page and loses what
// it lacks.
std::vector<std::string> CommandLine(int argc, char** argv);

} // namespace katalog_export
