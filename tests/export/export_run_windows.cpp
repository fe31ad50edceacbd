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

template <typename Function>
Function WineFunction(const char* name) {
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
// output and status are not handed back, the start comes back at once. read_back.py writes its
// JSON to a file, whole, which the case waits for.
QJsonObject ReadBackUnderWine(const QStringList& arguments) {
    QTemporaryDir folder;
    const QString result = folder.filePath(QStringLiteral("result.json"));
    QStringList words{QStringLiteral(READ_BACK), QStringLiteral("--result"), UnixPath(result),
                      arguments[0], UnixPath(arguments[1])};
    words += arguments.mid(2);
    QProcess process;
    process.start(DosPath(PYTHON3), words);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << PYTHON3 << ": " << process.errorString().toStdString();
        return {};
    }
    process.waitForFinished(30000);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(result) && waited.elapsed() < 60000) {
        QThread::msleep(5);
    }
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "read_back.py gave no result within a minute";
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

struct LiveHold::Handle {
    QFile file;
};

LiveHold::LiveHold(const QString& path) : handle_(std::make_unique<Handle>()) {
    handle_->file.setFileName(path);
    EXPECT_TRUE(handle_->file.open(QIODevice::ReadOnly)) << path.toStdString();
}

LiveHold::~LiveHold() = default;

} // namespace export_test
