#include "store/connection.h"

#include "store/detail/allocating_vfs.h"
#include "store/detail/defences.h"
#include "store/detail/file_facts.h"
#include "store/errors.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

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
    // As ReadOnly, immutable whatever is beside the file: when nothing else could read it.
    Immutable,
};

struct Attempt {
    sqlite::Database handle;
    int code = SQLITE_OK;
    QString message;
};

using detail::CannotChange;
using detail::Exists;
using detail::IsOtherThanDatabase;
using detail::Unwritable;

bool HasContent(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

// How a reader that writes nothing opens the file. Immutable (no index, no locks, nothing made
// beside the file) where the file cannot change, and where no WAL index is there to read: no
// writer uses the file in WAL mode then, and without an index the engine could not read it
// otherwise. Where an index is there, a writer may be at work, whose changes and checkpoints an
// immutable reader would not see coming (it would read a file half checkpointed): the reader
// then reads the index and the WAL as they are, read-only. `immutable` forces it, as the last
// way to read a file whose index this process may not read.
QByteArray ReadOnlyUri(const QByteArray& path, bool immutable) {
    QByteArray uri = "file:" + path.toPercentEncoding("/");
    uri += "?mode=ro";
    const QString base = QString::fromUtf8(path);
    if (immutable || CannotChange(path) ||
        (!HasContent(base + u"-wal") && !HasContent(base + u"-journal") && !Exists(path, "-shm"))) {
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

// A table katalog (not a view) with the five columns the harvest stores into: the catalogue's
// own file, the only kind switched to WAL. A file refused later (katalog a view, a column
// missing) stays exactly as it was.
bool HoldsCatalogueTable(sqlite3* db) {
    sqlite::Statement table = sqlite::Statement::TryPrepare(
        db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'katalog' COLLATE NOCASE");
    if (!table || sqlite3_step(table.Get()) != SQLITE_ROW) {
        return false;
    }
    sqlite::Statement columns = sqlite::Statement::TryPrepare(
        db,
        "SELECT count(DISTINCT lower(name)) FROM pragma_table_info('katalog') WHERE lower(name) "
        "IN ('code', 'foto', 'ext', 'name_tovara', 'cost')");
    return columns && sqlite3_step(columns.Get()) == SQLITE_ROW &&
           sqlite3_column_int(columns.Get(), 0) == int(katalog::All.size());
}

Attempt Fail(Attempt attempt, detail::StatementGuard& guard) {
    attempt.code = sqlite::ExtendedCode(attempt.handle.Get());
    attempt.message = sqlite::Message(attempt.handle.Get());
    guard.Forget();
    attempt.handle.Close();
    return attempt;
}

// Opens the file and reads its schema: the first read is where the WAL files are made and
// mapped, so every failure of the access chosen shows here, not at a later statement.
Attempt OpenWith(const QByteArray& path, Access access, int busyTimeout,
                 detail::StatementGuard& guard) {
    Attempt attempt;
    // Never SQLITE_OPEN_CREATE: a missing file is a failure, never a fresh empty catalogue.
    const bool readOnly = access == Access::ReadOnly || access == Access::Immutable;
    const int rc =
        readOnly
            ? attempt.handle.TryOpen(ReadOnlyUri(path, access == Access::Immutable).constData(),
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)
            : attempt.handle.TryOpen(path.constData(),
                                     access == Access::Reader ? SQLITE_OPEN_READONLY
                                                              : SQLITE_OPEN_READWRITE,
                                     detail::AllocatingVfsName());
    if (rc != SQLITE_OK) {
        return Fail(std::move(attempt), guard);
    }
    sqlite3* raw = attempt.handle.Get();
    // Before the first read: the schema itself is the file's.
    guard.Watch(raw);
    if (detail::Defend(raw) != SQLITE_OK) {
        return Fail(std::move(attempt), guard);
    }
    sqlite3_busy_timeout(raw, busyTimeout);
    if (access == Access::Exclusive && Run(raw, "PRAGMA locking_mode=EXCLUSIVE") != SQLITE_DONE) {
        return Fail(std::move(attempt), guard);
    }
    // Only the catalogue's own file is switched to WAL: one that holds no table katalog with its
    // five columns (a foreign database, a view, a table the harvest cannot store into) keeps its
    // journal mode.
    if (access == Access::Shared && HoldsCatalogueTable(raw)) {
        // A file this process may not write keeps its journal mode and is read as it is.
        const int mode = Run(raw, "PRAGMA journal_mode=WAL");
        const bool readOnlyFile =
            (mode & 0xFF) == SQLITE_READONLY && sqlite3_db_readonly(raw, "main") == 1;
        if (mode != SQLITE_DONE && !readOnlyFile) {
            return Fail(std::move(attempt), guard);
        }
    }
    const bool writes = access == Access::Shared || access == Access::Exclusive;
    if ((writes && Run(raw, "PRAGMA synchronous=FULL") != SQLITE_DONE) ||
        Run(raw, "SELECT count(*) FROM sqlite_schema") != SQLITE_DONE) {
        return Fail(std::move(attempt), guard);
    }
    return attempt;
}

} // namespace

void Connection::Closer::operator()(sqlite3* handle) const {
    sqlite::Database{handle}.Close();
}

Connection::Connection(QString fileName, Mode mode)
    : fileName_(std::move(fileName)), mode_(mode),
      guard_(std::make_unique<detail::StatementGuard>(fileName_)) {}

Connection::~Connection() {
    Close();
}

void Connection::Open() {
    if (handle_) {
        return;
    }
    const QByteArray path = QDir::current().absoluteFilePath(fileName_).toUtf8();
    const int timeout = int(busyTimeout_.count());
    // A file this process cannot write is read alone where it can be: a reader that cannot
    // write would leave a WAL and its index behind, which could keep its owner from writing.
    const Access first = Unwritable(path)            ? Access::ReadOnly
                         : mode_ == Mode::ReadOnly   ? Access::Reader
                         : IsOtherThanDatabase(path) ? Access::ReadOnly
                                                     : Access::Shared;
    const bool hadWal = Exists(path, "-wal");
    const bool hadIndex = Exists(path, "-shm");
    Attempt opened = OpenWith(path, first, timeout, *guard_);
    // Storage that cannot take the WAL files: a full disk keeps the index in memory, read-only
    // media and folders read the catalogue alone, and a WAL index this process may not read
    // leaves the file read as immutable. When that fails too, the first failure tells the user
    // more.
    const int code = opened.code & 0xFF;
    if (code == SQLITE_FULL || code == SQLITE_READONLY || code == SQLITE_CANTOPEN) {
        const bool mayWrite = mode_ == Mode::ReadWrite;
        std::vector<Access> fallbacks;
        if (code == SQLITE_FULL && mayWrite) {
            fallbacks = {Access::Exclusive};
        } else if (first == Access::ReadOnly) {
            fallbacks = {Access::Immutable};
        } else {
            fallbacks = {Access::ReadOnly, Access::Immutable};
        }
        for (const Access fallback : fallbacks) {
            // The guard watches the handle of the latest attempt only.
            Attempt next = OpenWith(path, fallback, timeout, *guard_);
            if (next.handle) {
                opened = std::move(next);
                break;
            }
        }
    }
    if (!opened.handle) {
        throw OleException(opened.message, opened.code);
    }
    handle_.reset(opened.handle.Release());
    path_ = path;
    tidyAtClose_ = mode_ == Mode::ReadOnly && first == Access::Reader && !hadWal && !hadIndex;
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
    // A reader cannot remove the WAL files it made beside the catalogue: a connection that may
    // write, closing last, does, as it would at the end of any session. It stays only while
    // this one closes and reads nothing; while others use the files, they stay.
    sqlite::Database tidier;
    if (tidyAtClose_ && (Exists(path_, "-wal") || Exists(path_, "-shm")) &&
        tidier.TryOpen(path_.constData(), SQLITE_OPEN_READWRITE, detail::AllocatingVfsName()) ==
            SQLITE_OK &&
        detail::Defend(tidier.Get()) == SQLITE_OK) {
        sqlite3_busy_timeout(tidier.Get(), 0);
        Run(tidier.Get(), "SELECT count(*) FROM sqlite_schema");
    }
    guard_->Forget();
    handle_.reset();
    tidyAtClose_ = false;
}

void Connection::SetStop(const StopRequest* stop) {
    guard_->SetStop(stop);
}

void Connection::SetProgressHook(std::function<void()> hook) {
    guard_->SetProgressHook(std::move(hook));
}

void Connection::SetWorkBound(long long thousandSteps) {
    guard_->SetWorkBound(thousandSteps);
}

void Connection::SetTemporaryBound(long long bytes) {
    guard_->SetTemporaryBound(bytes);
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
