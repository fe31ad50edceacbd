/*
 * Copies the arguments after argv[0] into strings, bytes unchanged.
 */
#include "export/command_line.h"

namespace katalog_export {

std::vector<std::string> CommandLine(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace katalog_export
