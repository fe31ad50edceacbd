/*
 * Filters events for the whole application and takes out the user input meant for one window,
 * queueing copies of it together with deferred calls. The destructor posts the queue in its order,
 * so the object's lifetime is the length of the hold. Drags are refused rather than queued, and
 * other events pass through.
 */
#include "window/input_hold.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace window {

InputHold::InputHold(QWidget& window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

// Events and calls both go through the event queue, so nothing held runs inside this destructor.
// An event whose receiver has been destroyed meanwhile is dropped, as its QPointer is then null.
InputHold::~InputHold() {
    QCoreApplication::instance()->removeEventFilter(this);
    for (Held& held : held_) {
        if (held.call) {
            QMetaObject::invokeMethod(&window_, std::move(held.call), Qt::QueuedConnection);
        } else if (held.receiver) {
            // postEvent takes ownership of the event, hence the release.
            QCoreApplication::postEvent(held.receiver, held.event.release());
        }
    }
    // Input the platform kept queued is looked at again only when the event loop wakes.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

void InputHold::LetInputThrough() {
    filtering_ = false;
}

void InputHold::Defer(std::function<void()> call) {
    held_.push_back({nullptr, nullptr, std::move(call)});
}

bool InputHold::IsUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool InputHold::isForWindow(QObject* receiver) const {
    if (receiver->isWidgetType()) {
        return static_cast<QWidget*>(receiver)->window() == &window_;
    }
    // Input from the platform reaches the native QWindow before any widget, so that object has to
    // be matched as well.
    if (receiver->isWindowType()) {
        return receiver == window_.windowHandle();
    }
    return false;
}

bool InputHold::eventFilter(QObject* receiver, QEvent* event) {
    if (!filtering_ || !isForWindow(receiver)) {
        return false;
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // A drag's data lives only as long as the drag: refused, not held.
        event->ignore();
        return true;
    default:
        break;
    }
    if (!IsUserInput(*event)) {
        return false;
    }
    // The event belongs to its sender and may be gone once this filter returns, so a clone is
    // kept. Returning true stops the original from being delivered too.
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone()), {}});
    return true;
}

} // namespace window
