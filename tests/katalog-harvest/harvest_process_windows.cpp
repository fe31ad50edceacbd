// What the program's suite does to it on Windows: a console's control event, sent to the
// program's own console so that it reaches the program alone.

#include "harvest_process.h"
#include "under_wine.h"

#include <QString>
#include <stdexcept>
#include <windows.h>

namespace shop {
namespace {

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message = length == 0 ? QStringLiteral("error %1").arg(error)
                                        : QString::fromWCharArray(text, int(length)).trimmed();
    ::LocalFree(text);
    return message.toStdString();
}

// The suite attaches to the program's console to send the event there, and so gets the event
// too; it goes on. Installed once and left: an event may come after the suite has left the
// console again.
BOOL WINAPI Ignore(DWORD) {
    return TRUE;
}

} // namespace

QString ProgramText(const QByteArray& bytes) {
    QByteArray text = bytes;
    return QString::fromUtf8(text.replace("\r\n", "\n"));
}

std::vector<StopKind> StopKinds() {
    return {{"CtrlC", "Ctrl+C", CTRL_C_EVENT, 130},
            {"CtrlBreak", "Ctrl+Break", CTRL_BREAK_EVENT, 130}};
}

StopKind EndRequest() {
    return StopKinds().front();
}

void HarvestProcess::Prepare(QProcess& process) {
    // A console of its own, without a window, whatever console the suite has.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags = (arguments->flags & ~DWORD(CREATE_NEW_CONSOLE)) | CREATE_NO_WINDOW;
    });
}

std::string HarvestProcess::Stop(const StopKind& kind) {
    static const bool ignoring = ::SetConsoleCtrlHandler(Ignore, TRUE) != 0;
    if (!ignoring) {
        throw std::runtime_error("cannot install the suite's console handler: " +
                                 SystemMessage(::GetLastError()));
    }
    ::FreeConsole();
    if (!::AttachConsole(DWORD(process_.processId()))) {
        throw std::runtime_error("cannot attach to katalog-harvest's console: " +
                                 SystemMessage(::GetLastError()));
    }
    // Group 0: every process of the console, which is the program's alone.
    const bool sent = ::GenerateConsoleCtrlEvent(DWORD(kind.code), 0) != 0;
    const DWORD error = ::GetLastError();
    ::FreeConsole();
    if (sent) {
        return {};
    }
    const std::string why = std::string("the system cannot send ") + kind.name +
                            " to a console (GenerateConsoleCtrlEvent: " + SystemMessage(error) +
                            ")";
    if (test_support::UnderWine()) {
        return "under Wine " + why;
    }
    throw std::runtime_error(why);
}

} // namespace shop
