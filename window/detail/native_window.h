#pragma once

// What the window's life asks of the system it runs on: the module a code address lies in (for
// the error box's address), and a watch for the window's loss to another program.

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class QAbstractNativeEventFilter;
class QWidget;

namespace window::detail {

struct CodeModule {
    QString file;  // the program's or a library's file; empty when the system does not say
    quintptr base; // where it is loaded
};

std::optional<CodeModule> ModuleOf(const void* code);

// A filter that takes the window's destruction by another program for a close (X11: a window
// manager's force-destroy, which the toolkit does not notice); none where no other program can
// destroy it.
std::unique_ptr<QAbstractNativeEventFilter> WatchLostWindow(QWidget& window);

} // namespace window::detail
