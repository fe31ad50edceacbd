#pragma once

// What a program's output stream is, for drawing a line of progress on it. One form a platform:
// terminal_posix.cpp (isatty, the window size, TERM) and terminal_windows.cpp (the console's mode
// and screen buffer).

#include <cstdio>

namespace cli {

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// The terminal's width in columns now (it may change while a program runs); 0 when it does not
// say.
int TerminalColumns(std::FILE* stream);

// Whether the terminal takes the VT sequences a line of progress clears itself with: not with
// TERM=dumb, and on Windows only on a console that takes virtual terminal processing (which this
// turns on where it can).
bool TakesVtSequences(std::FILE* stream);

} // namespace cli
