#include "window/detail/system_bell.h"

#include <QApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace window {
namespace {

#if QT_CONFIG(xcb)
xcb_connection_t* X11Connection() {
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}
#endif

} // namespace

void SystemBell::Ring(int times) {
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = X11Connection()) {
        // The toolkit's beep also flushes the connection at once: a write to the display server
        // for every ring.
        for (int i = 0; i < times; ++i) {
            xcb_bell(connection, 0);
        }
        return;
    }
#endif
    for (int i = 0; i < times; ++i) {
        QApplication::beep();
    }
}

void SystemBell::Flush() {
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = X11Connection()) {
        xcb_flush(connection);
    }
#endif
}

} // namespace window
