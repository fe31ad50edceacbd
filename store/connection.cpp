#include "store/connection.h"

#include "store/allocating_vfs.h"
#include "store/errors.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

// How a connection reaches the file.
enum class Access {
    // Shared by several processes: WAL with its index in a mapped file beside the catalogue.
    Shared,
    // The disk cannot hold a WAL index: the index lives in this process's memory, which
    // keeps other processes out until the connection closes. Writes report the full disk.
    Exclusive,
    // A reader beside writers: the WAL index is shared, nothing else is written.
    Reader,
    // Nothing is ever written: not even the WAL files beside the catalogue.
    ReadOnly,
};

struct Attempt {
    sqlite::Database handle;
    int code = SQLITE_OK;
    QString message;
};

// Only a file that starts with the engine's own header is a catalogue the program may write;
// an empty or foreign file is opened read-only, so it stays exactly as it is. Files that
// cannot be read are left to the engine, whose message then tells why.
bool IsOtherThanDatabase(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    char header[16] = {};
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        got = 0;
        while (got < ssize_t(sizeof header)) {
            const ssize_t part = ::read(fd, header + got, sizeof header - size_t(got));
            if (part <= 0) {
                break;
            }
            got += part;
        }
    }
    ::close(fd);
    static constexpr char kHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
    return got >= 0 && (got != sizeof header || std::memcmp(header, kHeader, sizeof header) != 0);
}

bool HasContent(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

QByteArray ReadOnlyUri(const QByteArray& path) {
    QByteArray uri = "file:" + path.toPercentEncoding("/");
    uri += "?mode=ro";
    // Without a WAL or a journal beside it the file alone is the catalogue, and an immutable
    // file needs neither an index nor locks: read-only media and folders can be read.
    const QString base = QString::fromUtf8(path);
    if (!HasContent(base + u"-wal") && !HasContent(base + u"-journal")) {
        uri += "&immutable=1";
    }
    return uri;
}

// Runs one statement to its end; the engine's code, SQLITE_DONE when it ran.
int Run(sqlite3* db, const char* sql) {
    sqlite::Statement statement = sqlite::Statement::TryPrepare(db, sql);
    if (!statement) {
        return sqlite::ExtendedCode(db);
    }
    return statement.TryStepToEnd() == SQLITE_DONE ? SQLITE_DONE : sqlite::ExtendedCode(db);
}

Attempt Fail(Attempt attempt) {
    attempt.code = sqlite::ExtendedCode(attempt.handle.Get());
    attempt.message = sqlite::Message(attempt.handle.Get());
    attempt.handle.Close();
    return attempt;
}

// Opens the file and reads its schema: the first read is where the WAL files are made and
// mapped, so every failure of the access chosen shows here, not at a later statement.
Attempt OpenWith(const QByteArray& path, Access access, int busyTimeout) {
    Attempt attempt;
    // Never SQLITE_OPEN_CREATE: a missing file is a failure, never a fresh empty catalogue.
    const int rc = access == Access::ReadOnly
                       ? attempt.handle.TryOpen(ReadOnlyUri(path).constData(),
                                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
                       : attempt.handle.TryOpen(path.constData(),
                                                access == Access::Reader ? SQLITE_OPEN_READONLY
                                                                         : SQLITE_OPEN_READWRITE,
                                                detail::AllocatingVfsName());
    if (rc != SQLITE_OK) {
        return Fail(std::move(attempt));
    }
    sqlite3* raw = attempt.handle.Get();
    sqlite3_busy_timeout(raw, busyTimeout);
    if (access == Access::Exclusive && Run(raw, "PRAGMA locking_mode=EXCLUSIVE") != SQLITE_DONE) {
        return Fail(std::move(attempt));
    }
    if (access == Access::Shared) {
        // A file this process may not write keeps its journal mode and is read as it is.
        const int mode = Run(raw, "PRAGMA journal_mode=WAL");
        const bool readOnlyFile =
            (mode & 0xFF) == SQLITE_READONLY && sqlite3_db_readonly(raw, "main") == 1;
        if (mode != SQLITE_DONE && !readOnlyFile) {
            return Fail(std::move(attempt));
        }
    }
    const bool writes = access == Access::Shared || access == Access::Exclusive;
    if ((writes && Run(raw, "PRAGMA synchronous=FULL") != SQLITE_DONE) ||
        Run(raw, "SELECT count(*) FROM sqlite_schema") != SQLITE_DONE) {
        return Fail(std::move(attempt));
    }
    return attempt;
}

} // namespace

void Connection::Closer::operator()(sqlite3* handle) const {
    sqlite::Database{handle}.Close();
}

Connection::Connection(QString fileName, Mode mode) : fileName_(std::move(fileName)), mode_(mode) {}

Connection::~Connection() {
    Close();
}

void Connection::Open() {
    if (handle_) {
        return;
    }
    const QByteArray path = QDir::current().absoluteFilePath(fileName_).toUtf8();
    const int timeout = int(busyTimeout_.count());
    const Access first = mode_ == Mode::ReadOnly     ? Access::Reader
                         : IsOtherThanDatabase(path) ? Access::ReadOnly
                                                     : Access::Shared;
    Attempt opened = OpenWith(path, first, timeout);
    // Storage that cannot take the WAL files: a full disk keeps the index in memory, read-only
    // media and folders read the catalogue alone. When that fails too, the first failure
    // tells the user more.
    const int code = opened.code & 0xFF;
    if (code == SQLITE_FULL || code == SQLITE_READONLY || code == SQLITE_CANTOPEN) {
        const bool mayWrite = mode_ == Mode::ReadWrite;
        Attempt second = OpenWith(
            path, code == SQLITE_FULL && mayWrite ? Access::Exclusive : Access::ReadOnly, timeout);
        if (second.handle) {
            opened = std::move(second);
        }
    }
    if (!opened.handle) {
        throw OleException(opened.message, opened.code);
    }
    handle_.reset(opened.handle.Release());
}

void Connection::Close() {
    if (!handle_) {
        return;
    }
    // Copy: closing a table may detach it.
    const std::vector<Table*> tables = tables_;
    for (Table* table : tables) {
        table->SetActive(false);
    }
    handle_.reset();
}

void Connection::SetBusyTimeout(std::chrono::milliseconds timeout) {
    busyTimeout_ = timeout;
    if (handle_) {
        sqlite3_busy_timeout(handle_.get(), int(busyTimeout_.count()));
    }
}

void Connection::Attach(Table* table) {
    tables_.push_back(table);
}

void Connection::Detach(Table* table) {
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

} // namespace store
