#include "window/lifecycle.h"

#include "harvest/site_settings.h"
#include "window/catalogue_grid.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <cstdint>
#include <cxxabi.h>
#include <dlfcn.h>

namespace window {
namespace {

QString Demangled(const std::type_info* type) {
    if (type == nullptr) {
        return QStringLiteral("unknown");
    }
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

std::unique_ptr<TForm1> MakeForm1() {
    return std::make_unique<TForm1>();
}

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

QString DescribeCurrentException(const void* failedCode) {
    QString message;
    try {
        throw;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
    }
    QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    quintptr offset = reinterpret_cast<quintptr>(failedCode);
    Dl_info info{};
    if (dladdr(failedCode, &info) != 0 && info.dli_fbase != nullptr) {
        offset -= reinterpret_cast<quintptr>(info.dli_fbase);
        if (info.dli_fname != nullptr && *info.dli_fname != '\0') {
            module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
        }
    }
    return ApplicationErrorText(Demangled(abi::__cxa_current_exception_type()), module, offset,
                                message);
}

int RunMainWindow(const WindowMaker& makeWindow) {
    std::unique_ptr<TForm1> form;
    try {
        form = makeWindow();
    } catch (...) {
        // The failure lies in the making of the window; its code address is the best we know.
        ShowApplicationError(DescribeCurrentException(reinterpret_cast<const void*>(&MakeForm1)));
        return 1;
    }
    form->show();
    form->activateWindow();
    form->DBGrid1->setFocus();
    LostWindowWatch watch(*form);
    QCoreApplication::instance()->installNativeEventFilter(&watch);
    const int code = QApplication::exec();
    QCoreApplication::instance()->removeNativeEventFilter(&watch);
    return code;
}

int RunProgram(int argc, char** argv) {
    // The program takes no arguments. Only its name reaches Qt, whose own options would
    // otherwise change the window from the command line (title, geometry, style sheet).
    int programNameOnly = argc > 0 ? 1 : 0;
    QApplication application(programNameOnly, argv);
    // The desktop entry's icon from the installed icon theme, else the same picture built in.
    QApplication::setWindowIcon(QIcon::fromTheme(QGuiApplication::desktopFileName(),
                                                 QIcon(QStringLiteral(":/icons/harvester.svg"))));
    // The site and its prices' separator from the user's settings, before the window takes its
    // default listing address; a refused setting is shown, and the build's defaults hold.
    ReportErrors([] { harvest::ApplySiteSettings(harvest::ReadSiteSettings()); });
    return RunMainWindow(MakeForm1);
}

} // namespace window
