#include "window/lifecycle.h"

#include "harvest/site_settings.h"
#include "window/catalogue_grid.h"
#include "window/detail/native_window.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cxxabi.h>
#include <optional>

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
    if (const std::optional<detail::CodeModule> found = detail::ModuleOf(failedCode)) {
        offset -= found->base;
        if (!found->file.isEmpty()) {
            module = QFileInfo(found->file).fileName();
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
    const std::unique_ptr<QAbstractNativeEventFilter> watch = detail::WatchLostWindow(*form);
    if (watch) {
        QCoreApplication::instance()->installNativeEventFilter(watch.get());
    }
    const int code = QApplication::exec();
    if (watch) {
        QCoreApplication::instance()->removeNativeEventFilter(watch.get());
    }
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
