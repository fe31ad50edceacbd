/*
 * Asks the system about the stream's terminal through its file descriptor.
 */
#include "cli/terminal.h"

#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream) {
    struct winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool TakesVtSequences(std::FILE*) {
    const char* term = std::getenv("TERM");
    // An unset TERM counts as a terminal that takes the sequences.
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

} // namespace cli
