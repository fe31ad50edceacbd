/*
 * Splits the process's UTF-16 command line itself and converts each argument to UTF-8; main's argv
 * serves only when that split fails.
 */
#include "export/command_line.h"
#include "export/detail/windows.h"

#include <shellapi.h>
#include <windows.h>

namespace katalog_export {

std::vector<std::string> CommandLine(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    // Index 0 is the program's name.
    for (int i = 1; i < count; ++i) {
        arguments.push_back(detail::Narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

} // namespace katalog_export
