#pragma once

#include "store/sqlite.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace store {

class StopRequest;
class Table;
namespace detail {
class StatementGuard;
}

// The one connection to the catalogue file. The file name is resolved against the current
// working directory when the connection opens; the file is never created.
class Connection {
public:
    // ReadOnly never writes the catalogue's data, not even its journal mode: for readers beside
    // a harvest. It leaves no WAL files beside the catalogue that were not there before, unless
    // another connection still uses them.
    enum class Mode { ReadWrite, ReadOnly };

    explicit Connection(QString fileName = QStringLiteral("katalog.mdb"),
                        Mode mode = Mode::ReadWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file shared (WAL, synchronous=FULL, busy timeout). Never writes to a file that
    // is not already an SQLite database: such a file is opened read-only, and so is a catalogue
    // whose folder or medium cannot take the WAL files. On a disk too full for the WAL index
    // the index is kept in memory, and the file is this connection's alone until it closes.
    // Throws OleException with the engine's message; the connection then stays closed. Does
    // nothing when open.
    void Open();
    // Closes every table open on this connection first (pending records are discarded).
    void Close();
    bool Connected() const { return bool(handle_); }

    // Every handle of the connection has the engine's defences on (defensive mode, no trusted
    // schema, no extensions, limits on values and statements), and every statement is watched:
    // a statement that runs when `stop` is requested ends at once with SQLITE_INTERRUPT
    // ("interrupted"), while those begun after the request run as usual; one that does more work
    // than any statement needs on a sound catalogue fails with a message naming the catalogue.
    // The stop must outlive the connection or be taken back (nullptr) first.
    void SetStop(const StopRequest* stop);
    // Called from within a long statement at short intervals of its work, for a window to let
    // its events through; it must not use this connection. Empty: none.
    void SetProgressHook(std::function<void()> hook);
    // The bound of a statement's work, in thousands of the engine's steps, and of the temporary
    // storage statements hold, in bytes; for tests.
    void SetWorkBound(long long thousandSteps);
    void SetTemporaryBound(long long bytes);

    // How long a statement waits for another process's lock before the engine gives up.
    void SetBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds BusyTimeout() const { return busyTimeout_; }

    const QString& FileName() const { return fileName_; }

    // The engine handle while connected, else nullptr. For the store's own classes.
    sqlite3* Handle() const { return handle_.Get(); }

private:
    friend class Table;
    void Attach(Table* table);
    void Detach(Table* table);

    QString fileName_;
    Mode mode_;
    std::chrono::milliseconds busyTimeout_{5000};
    std::unique_ptr<detail::StatementGuard> guard_;
    sqlite::Database handle_;
    QByteArray path_;          // absolute, as opened
    bool tidyAtClose_ = false; // a reader that may have made the WAL files beside the file
    std::vector<Table*> tables_;
};

} // namespace store
