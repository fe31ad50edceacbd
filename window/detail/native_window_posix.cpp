#include "window/detail/native_window.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <dlfcn.h>

namespace window::detail {
namespace {

// Another X client may destroy the window outright (a window manager's force-destroy).
// The toolkit does not notice, and the process would run on without a window: the loss is
// taken as a close, so the program ends as after any other.
class LostWindowWatch final : public QAbstractNativeEventFilter {
public:
    explicit LostWindowWatch(QWidget& window) : window_(&window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || message == nullptr || !window_) {
            return false;
        }
        // The X protocol's DestroyNotify: the code (high bit: sent by a client), a pad byte,
        // the sequence number, then the window told and the window destroyed.
        struct DestroyNotify {
            std::uint8_t responseType;
            std::uint8_t pad;
            std::uint16_t sequence;
            std::uint32_t event;
            std::uint32_t window;
        };
        constexpr std::uint8_t kDestroyNotify = 17;
        const auto* event = static_cast<const DestroyNotify*>(message);
        // Only the window's current native window: one the toolkit replaced is no loss.
        if ((event->responseType & 0x7F) == kDestroyNotify &&
            WId(event->window) == window_->internalWinId()) {
            window_->close();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

std::optional<CodeModule> ModuleOf(const void* code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fbase == nullptr) {
        return std::nullopt;
    }
    CodeModule module{{}, reinterpret_cast<quintptr>(info.dli_fbase)};
    if (info.dli_fname != nullptr && *info.dli_fname != '\0') {
        module.file = QString::fromLocal8Bit(info.dli_fname);
    }
    return module;
}

std::unique_ptr<QAbstractNativeEventFilter> WatchLostWindow(QWidget& window) {
    return std::make_unique<LostWindowWatch>(window);
}

} // namespace window::detail
