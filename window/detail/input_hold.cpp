#include "window/detail/input_hold.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace window {
namespace {

// Held input is handed on as an event of the program's own, which the toolkit does not take as
// the user's: a press would not move the keyboard focus. It is moved here as a press from the
// window system moves it: to the first enabled widget under the press, from the one pressed up
// to the window, that takes the focus by clicks.
void FocusAsAPressWould(QObject* receiver, const QMouseEvent& press, QWidget& window) {
    QWidget* widget = nullptr;
    QPoint at = press.position().toPoint();
    if (receiver->isWidgetType()) {
        widget = static_cast<QWidget*>(receiver);
    } else {
        widget = window.childAt(at);
        if (widget == nullptr) {
            widget = &window;
        } else {
            at = widget->mapFrom(&window, at);
        }
    }
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->isEnabled() && widget->rect().contains(at) &&
            (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (widget->isWindow()) {
            return;
        }
        at += widget->pos();
    }
}

// The events that are a QMouseEvent: the pointer's presses, releases and moves, inside the
// window's client area or on its frame.
bool IsMouseEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
        return true;
    default:
        return false;
    }
}

// A held input as it is made again when its turn comes. Mouse and wheel events are not cloned: a
// clone shares its point with the pointing device, whose later events move it.
InputHold::Remake RemakeOf(const QEvent& event) {
    if (IsMouseEvent(event.type())) {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        return [type = mouse.type(), local = mouse.position(), scene = mouse.scenePosition(),
                global = mouse.globalPosition(), button = mouse.button(), buttons = mouse.buttons(),
                modifiers = mouse.modifiers(), device = mouse.pointingDevice(),
                time = mouse.timestamp()] {
            auto made = std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons,
                                                      modifiers, device);
            made->setTimestamp(time);
            return std::unique_ptr<QEvent>(std::move(made));
        };
    }
    switch (event.type()) {
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(event);
        return [local = wheel.position(), global = wheel.globalPosition(),
                pixels = wheel.pixelDelta(), angle = wheel.angleDelta(), buttons = wheel.buttons(),
                modifiers = wheel.modifiers(), phase = wheel.phase(), inverted = wheel.inverted(),
                device = wheel.pointingDevice(), time = wheel.timestamp()] {
            auto made = std::make_unique<QWheelEvent>(local, global, pixels, angle, buttons,
                                                      modifiers, phase, inverted,
                                                      Qt::MouseEventNotSynthesized, device);
            made->setTimestamp(time);
            return std::unique_ptr<QEvent>(std::move(made));
        };
    }
    default:
        return [copy = std::shared_ptr<const QEvent>(event.clone())] {
            return std::unique_ptr<QEvent>(copy->clone());
        };
    }
}

} // namespace

InputHold::InputHold(QWidget& window, DropRule drop)
    : window_(window), drop_(std::make_shared<DropRule>(std::move(drop))) {
    QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() {
    QCoreApplication::instance()->removeEventFilter(this);
    for (Held& held : held_) {
        if (held.call) {
            QMetaObject::invokeMethod(&window_, std::move(held.call), Qt::QueuedConnection);
            continue;
        }
        // Asked when its turn comes, not now: the input before it may have moved the focus.
        QMetaObject::invokeMethod(
            &window_,
            [receiver = held.receiver, remake = std::move(held.remake), drop = drop_,
             window = QPointer<QWidget>(&window_)] {
                if (!receiver || !window) {
                    return;
                }
                const std::unique_ptr<QEvent> event = remake();
                if (*drop && (*drop)(receiver, *event)) {
                    return;
                }
                if (event->type() == QEvent::MouseButtonPress) {
                    FocusAsAPressWould(receiver, static_cast<const QMouseEvent&>(*event), *window);
                }
                QCoreApplication::sendEvent(receiver, event.get());
            },
            Qt::QueuedConnection);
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
    if (!dropping_) {
        held_.push_back({nullptr, {}, std::move(call)});
    }
}

void InputHold::DropAll() {
    dropping_ = true;
    held_.clear();
}

bool InputHold::IsUserInput(const QEvent& event) {
    if (IsMouseEvent(event.type())) {
        return true;
    }
    switch (event.type()) {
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

bool InputHold::IsForWindow(QObject* receiver) const {
    if (receiver->isWidgetType()) {
        return static_cast<QWidget*>(receiver)->window() == &window_;
    }
    if (receiver->isWindowType()) {
        return receiver == window_.windowHandle();
    }
    return false;
}

bool InputHold::eventFilter(QObject* receiver, QEvent* event) {
    if (!filtering_ || !IsForWindow(receiver)) {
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
    if (!dropping_) {
        held_.push_back({receiver, RemakeOf(*event), {}});
        if (observer_) {
            observer_(receiver, *event);
        }
    }
    return true;
}

} // namespace window
