// The export's suite on Windows: Debian's Python started by its Linux path under Wine, the JSON
// taken from a file; a live export's mark, an open handle, as the program makes it.

#include "export_run.h"
#include "under_wine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <windows.h>

namespace export_test {
namespace {

// Wine's own conversions between its paths and the Linux system's (kernel32 exports them under
// Wine alone); both give memory of the process's heap.
using ToUnix = char*(CDECL*)(const wchar_t*);
using ToDos = wchar_t*(CDECL*)(const char*);

template <typename Function> Function WineFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

QString UnixPath(const QString& path) {
    static const ToUnix toUnix = WineFunction<ToUnix>("wine_get_unix_file_name");
    const std::wstring wide = QDir::toNativeSeparators(QDir(path).absolutePath()).toStdWString();
    char* unix = toUnix(wide.c_str());
    const QString converted = QString::fromUtf8(unix);
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return converted;
}

QString DosPath(const char* path) {
    static const ToDos toDos = WineFunction<ToDos>("wine_get_dos_file_name");
    wchar_t* dos = toDos(path);
    const QString converted = QString::fromWCharArray(dos);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return converted;
}

// Wine starts a Linux program as a process of the Linux system, not of its own: the program's
// output and status are not handed back, the start comes back at once. The program writes what
// the case needs to `result`, whole (by a rename), which this waits for; false when it cannot
// start or nothing came within a minute.
bool RunLinuxProgram(const char* program, const QStringList& arguments, const QString& result) {
    QProcess process;
    process.start(DosPath(program), arguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << program << ": " << process.errorString().toStdString();
        return false;
    }
    process.waitForFinished(30000);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(result) && waited.elapsed() < 60000) {
        QThread::msleep(5);
    }
    if (!QFile::exists(result)) {
        ADD_FAILURE() << program << " gave no result within a minute";
        return false;
    }
    return true;
}

// read_back.py writes its JSON to a file.
QJsonObject ReadBackUnderWine(const QStringList& arguments) {
    QTemporaryDir folder;
    const QString result = folder.filePath(QStringLiteral("result.json"));
    QStringList words{QStringLiteral(READ_BACK), QStringLiteral("--result"), UnixPath(result),
                      arguments[0], UnixPath(arguments[1])};
    words += arguments.mid(2);
    QFile file(result);
    if (!RunLinuxProgram(PYTHON3, words, result) || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_FALSE(json.contains(QStringLiteral("error")))
        << json[QStringLiteral("error")].toString().toStdString();
    return json;
}

} // namespace

QString ProgramText(const QByteArray& bytes) {
    QByteArray text = bytes;
    return QString::fromUtf8(text.replace("\r\n", "\n"));
}

QJsonObject ReadBack(const QStringList& arguments) {
    if (test_support::UnderWine()) {
        return ReadBackUnderWine(arguments);
    }
    // Windows itself: the Python on PATH, with openpyxl.
    QProcess process;
    process.start(QStringLiteral("python"), QStringList{QStringLiteral(READ_BACK)} + arguments);
    process.waitForFinished(60000);
    const QByteArray json = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(json).object();
}

std::string LocaleNotSetByEnvironment() {
    return "on Windows the decimal separator is the user's regional setting, which no variable "
           "of a program's environment chooses";
}

int RecordsOfALongExport() {
    return 2000;
}

QString NoSuchFolderText() {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_PATH_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = QString::fromWCharArray(text, int(length)).trimmed();
    ::LocalFree(text);
    // A sentence's full stop does not end a part of a message.
    if (message.endsWith(QLatin1Char('.'))) {
        message.chop(1);
    }
    return message;
}

std::string LinksUnseen() {
    return test_support::UnderWine()
               ? "Wine shows a symbolic link of the Linux file system as the file it points to, "
                 "never as the reparse point a Windows link is"
               : std::string();
}

bool RunShell(const QString& folder, const QString& commands) {
    if (!test_support::UnderWine()) {
        ADD_FAILURE() << "no POSIX shell on Windows";
        return false;
    }
    // The commands' status, written whole once they have ended.
    QTemporaryDir marks;
    const QString status = marks.filePath(QStringLiteral("status"));
    const QString unixStatus = UnixPath(status);
    const QString script =
        QStringLiteral("cd '%1' && { %2; }; echo $? > '%3.part'; mv '%3.part' '%3'")
            .arg(UnixPath(folder), commands, unixStatus);
    QFile file(status);
    return RunLinuxProgram("/bin/sh", {QStringLiteral("-c"), script}, status) &&
           file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "0";
}

struct LiveHold::Handle {
    QFile file;
};

LiveHold::LiveHold(const QString& path) : handle_(std::make_unique<Handle>()) {
    handle_->file.setFileName(path);
    EXPECT_TRUE(handle_->file.open(QIODevice::ReadOnly)) << path.toStdString();
}

LiveHold::~LiveHold() = default;

} // namespace export_test
