#include "child_process.h"

#include <QString>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>
#include <windows.h>

namespace fault {
namespace {

std::wstring Wide(const std::string& utf8) {
    return QString::fromStdString(utf8).toStdWString();
}

// One word of a command line as the C runtime's parser (CommandLineToArgvW's rules) reads it
// back: in quotes, with the backslashes before a quote or the closing quote doubled.
std::wstring Quoted(const std::wstring& word) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L'"';
}

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The exit code of a child that Kill ended, as Task Manager's end of a task leaves it.
constexpr UINT kKilledExit = 1;

} // namespace

struct ChildProcess::Process {
    Handle process;
    std::string peakFile;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& outputPath)
    : process_(std::make_unique<Process>()) {
    std::wstring commandLine = Quoted(Wide(program));
    for (const std::string& argument : arguments) {
        commandLine += L' ' + Quoted(Wide(argument));
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle output(CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The error output beside it, where a look at a failure finds it.
    const Handle errors(CreateFileW(Wide(outputPath + ".err").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
    if (output.get() == INVALID_HANDLE_VALUE || errors.get() == INVALID_HANDLE_VALUE ||
        input.get() == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the output of " + program);
    }
    // Only the child's standard handles go to it, not the sockets of the suite's peers.
    HANDLE inherited[] = {output.get(), errors.get(), input.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof(inherited), nullptr, nullptr)) {
        throw std::runtime_error("cannot start " + program);
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = list;

    process_->peakFile = outputPath + ".peak";
    DeleteFileW(Wide(process_->peakFile).c_str());
    SetEnvironmentVariableW(Wide(kPeakFileVariable).c_str(), Wide(process_->peakFile).c_str());
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
    SetEnvironmentVariableW(Wide(kPeakFileVariable).c_str(), nullptr);
    DeleteProcThreadAttributeList(list);
    if (!ok) {
        throw std::runtime_error("cannot start " + program);
    }
    CloseHandle(started.hThread);
    process_->process.reset(started.hProcess);
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        Kill();
    }
}

void ChildProcess::Reaped(int exit, long peakRssKiB) {
    ended_ = true;
    peakRssKiB_ = peakRssKiB;
    exit_ = exit;
}

bool ChildProcess::Ended() {
    if (ended_) {
        return true;
    }
    if (WaitForSingleObject(process_->process.get(), 0) == WAIT_OBJECT_0) {
        Wait();
    }
    return ended_;
}

int ChildProcess::Wait() {
    if (!ended_) {
        WaitForSingleObject(process_->process.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_->process.get(), &code);
        Reaped(int(code), std::atol(ReadFile(process_->peakFile).c_str()));
    }
    return exit_;
}

void ChildProcess::Kill() {
    if (!ended_) {
        TerminateProcess(process_->process.get(), kKilledExit);
    }
    Wait();
}

} // namespace fault
