#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace window {

class TForm1;

using WindowMaker = std::function<std::unique_ptr<TForm1>()>;

// Makes the main window, shows it and runs the event loop until it closes: 0 after a close,
// 1 when making the window fails (after the "Application Error" box). Needs a QApplication.
int RunMainWindow(const WindowMaker& makeWindow);

// The whole program: the application object (which is given no arguments), then RunMainWindow
// with TForm1.
int RunProgram(int argc, char** argv);

// Describes the exception being handled for the "Application Error" box; call inside a catch.
QString DescribeCurrentException(const void* failedCode);

} // namespace window
