#include "child_body.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

namespace test_support {
namespace {

// What the child runs, in its environment: the body's name, and its arguments one a line.
const wchar_t kBodyVariable[] = L"HARVESTER_TEST_CHILD_BODY";
const wchar_t kArgumentsVariable[] = L"HARVESTER_TEST_CHILD_ARGUMENTS";

std::wstring Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// In a child, the suite's one global set-up, which runs before any case, runs the body and
// ends the process with its status as _exit would: no case runs, nothing is torn down.
class ChildEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const std::wstring name = Variable(kBodyVariable);
        if (name.empty()) {
            return;
        }
        std::vector<std::string> arguments;
        const QString lines = QString::fromStdWString(Variable(kArgumentsVariable));
        if (!lines.isEmpty()) {
            for (const QString& line : lines.split(u'\n')) {
                arguments.push_back(line.toStdString());
            }
        }
        const ChildBody body = detail::FindChildBody(QString::fromStdWString(name).toStdString());
        const int status = body ? detail::RunChildBody(body, arguments) : 127;
        std::fflush(nullptr);
        std::_Exit(status);
    }
};

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

} // namespace

struct ChildRun::Process {
    std::unique_ptr<void, HandleCloser> process;
};

ChildBodyName::ChildBodyName(const char* name, ChildBody body) : name_(name), body_(body) {
    detail::RegisterChildBody(name_, body_);
    // GoogleTest owns its environments; one serves every body.
    static testing::Environment* const environment =
        testing::AddGlobalTestEnvironment(new ChildEnvironment);
    (void)environment;
}

ChildRun::ChildRun(const ChildBodyName& body, const std::vector<std::string>& arguments)
    : process_(std::make_unique<Process>()) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
    // The child runs only the case that runs here, so that the global set-up runs at all.
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        test ? std::string(test->test_suite_name()) + '.' + test->name() : std::string("*");
    std::wstring commandLine =
        L"\"" + program + L"\" --gtest_filter=" + QString::fromStdString(filter).toStdWString();
    QStringList lines;
    for (const std::string& argument : arguments) {
        lines.append(QString::fromStdString(argument));
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // GoogleTest's lines of the child would read as the case's own: they go nowhere.
    const std::unique_ptr<void, HandleCloser> nowhere(
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere.get();
    startup.hStdOutput = nowhere.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    SetEnvironmentVariableW(kBodyVariable,
                            QString::fromStdString(body.Name()).toStdWString().c_str());
    SetEnvironmentVariableW(kArgumentsVariable, lines.join(u'\n').toStdWString().c_str());
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                   nullptr, nullptr, &startup, &started);
    SetEnvironmentVariableW(kBodyVariable, nullptr);
    SetEnvironmentVariableW(kArgumentsVariable, nullptr);
    if (!ok) {
        ended_ = true;
        return;
    }
    CloseHandle(started.hThread);
    process_->process.reset(started.hProcess);
}

ChildRun::~ChildRun() {
    Kill();
}

bool ChildRun::Ended() {
    if (!ended_ && WaitForSingleObject(process_->process.get(), 0) == WAIT_OBJECT_0) {
        Wait();
    }
    return ended_;
}

int ChildRun::Wait() {
    if (!ended_) {
        WaitForSingleObject(process_->process.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_->process.get(), &code);
        ended_ = true;
        status_ = int(code);
    }
    return status_;
}

void ChildRun::Kill() {
    if (!ended_) {
        TerminateProcess(process_->process.get(), 1);
        Wait();
        status_ = -1;
    }
}

} // namespace test_support
