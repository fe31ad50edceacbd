#include "lifecycle.h"

#include "catalogue_grid.h"
#include "error_box.h"
#include "form1.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>
#include <cxxabi.h>
#include <dlfcn.h>

namespace window {
namespace {

QString Demangled(const std::type_info* type) {
    if (type == nullptr)
        return QStringLiteral("unknown");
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
    Dl_info info{};
    if (dladdr(failedCode, &info) != 0 && info.dli_fbase != nullptr) {
        offset -= reinterpret_cast<quintptr>(info.dli_fbase);
        if (info.dli_fname != nullptr && *info.dli_fname != '\0')
            module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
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
    return QApplication::exec();
}

int RunProgram(int argc, char** argv) {
    // The program takes no arguments. Only its name reaches Qt, whose own options would
    // otherwise change the window from the command line (title, geometry, style sheet).
    int programNameOnly = argc > 0 ? 1 : 0;
    QApplication application(programNameOnly, argv);
    QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
    return RunMainWindow(MakeForm1);
}

} // namespace window
