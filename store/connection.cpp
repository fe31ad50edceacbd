#include "store/connection.h"

#include "store/errors.h"
#include "store/sqlite_util.h"
#include "store/table.h"

#include <QDir>
#include <algorithm>

namespace store {

void Connection::Closer::operator()(sqlite3* handle) const {
    sqlite3_close_v2(handle);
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
    sqlite3* raw = nullptr;
    // No SQLITE_OPEN_CREATE: a missing file is a failure, never a fresh empty catalogue.
    const int flags = mode_ == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(path.constData(), &raw, flags, nullptr);
    std::unique_ptr<sqlite3, Closer> opened(raw);
    if (rc != SQLITE_OK) {
        throw OleException(detail::EngineMessage(raw));
    }
    sqlite3_busy_timeout(raw, int(busyTimeout_.count()));
    if (mode_ == Mode::ReadOnly) {
        handle_ = std::move(opened);
        return;
    }
    // journal_mode reads the header, so a file that is no database fails here. A file this
    // process may not write keeps its journal mode and is read as it is.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        detail::Statement statement = detail::Prepare(raw, QString::fromUtf8(pragma));
        int step = statement ? SQLITE_ROW : SQLITE_ERROR;
        while (step == SQLITE_ROW) {
            step = sqlite3_step(statement.get());
        }
        const bool readOnlyFile =
            (step & 0xFF) == SQLITE_READONLY && sqlite3_db_readonly(raw, "main") == 1;
        if (step != SQLITE_DONE && !readOnlyFile) {
            throw OleException(detail::EngineMessage(raw));
        }
    }
    handle_ = std::move(opened);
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
