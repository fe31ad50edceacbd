#pragma once

// Private to the store.
//
// Catalogue files may come from anyone, and their schema runs inside every statement: a trigger
// on katalog, katalog as a view, a column's default. Every handle the store opens gets the
// engine's own defences (Defend) and, where it belongs to a Connection, a StatementGuard: a
// progress handler that ends a statement when a stop comes or when it has done more work than
// any statement of the programs needs on a sound catalogue.

#include <QString>
#include <functional>

struct sqlite3;

namespace store {
class StopRequest;
}

namespace store::detail {

// The longest value (and record) a connection takes: the largest picture the harvest stores,
// 64 MiB, with room for the rest of its record. A column's default or a trigger cannot make
// larger ones.
inline constexpr int kValueLimit = 65 * 1024 * 1024;
// The longest statement: ours are short; a schema's trigger or view a user wrote is far shorter.
inline constexpr int kStatementLimit = 1000000;
// The engine calls the progress handler after every kProgressPeriod virtual machine steps.
inline constexpr int kProgressPeriod = 1000;
// A statement (with its triggers and the views it reads) may take this many progress periods,
// 2^16 of them or about 6.6 * 10^7 engine steps. Reading every row of a catalogue takes some 13
// steps a record (1.3 * 10^6 for a hundred thousand records), so a sound catalogue of a million
// records stays five times below it; katalog-export's heaviest statement (--history) reads some
// three million records within it. A statement that never ends is stopped within seconds
// instead of holding its program and filling memory or the temporary folder.
inline constexpr long long kWorkBound = 1LL << 16;

// The temporary storage (sorts, views read whole) that statements may hold at once, in bytes:
// far above what sorting a sound catalogue's rows takes (its pictures stay in the file), far
// below what a crafted view could fill the temporary folder with.
inline constexpr long long kTemporaryBound = 1LL << 30;

// Defensive mode, trusted_schema off, no extension loading, the limits above, and no other
// database attached. SQLITE_OK, else the engine's code.
int Defend(sqlite3* db) noexcept;

// Watches the statements of one handle: a stop interrupts the statement running when it comes
// (statements begun after it run), and a statement past kWorkBound, or while the temporary files
// hold more than kTemporaryBound, is interrupted with a message that names the catalogue
// (InterruptMessage). The hook, when set, is called from
// within long statements at every progress period; it must not use the handle.
class StatementGuard {
public:
    explicit StatementGuard(QString catalogueName);
    ~StatementGuard();
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

    // Watches db from now on (and no longer the handle watched before).
    void Watch(sqlite3* db) noexcept;
    // Stops watching; call before the handle closes.
    void Forget() noexcept;

    void SetStop(const StopRequest* stop) noexcept { stop_ = stop; }
    void SetProgressHook(std::function<void()> hook) { hook_ = std::move(hook); }
    // Changes the bounds, in progress periods and in bytes; for tests that show what passing
    // them does.
    void SetWorkBound(long long periods) noexcept { workBound_ = periods; }
    void SetTemporaryBound(long long bytes) noexcept { temporaryBound_ = bytes; }

private:
    static int Progress(void* guard) noexcept;
    static int Trace(unsigned kind, void* guard, void* statement, void* sql) noexcept;
    friend QString InterruptMessage(sqlite3* db);

    QString catalogueName_;
    sqlite3* db_ = nullptr;
    const StopRequest* stop_ = nullptr;
    std::function<void()> hook_;
    long long workBound_ = kWorkBound;
    long long temporaryBound_ = kTemporaryBound;
    long long work_ = 0;           // progress periods of the statement running
    bool stopSeen_ = false;        // the stop was requested before the statement began
    bool passedBound_ = false;     // the last interruption was the bound's of work
    bool passedTemporary_ = false; // the last interruption was the bound's of temporary storage
};

// The message for the last failure of db when a guard interrupted it for passing the bound,
// else empty (the engine's own message then says what happened).
QString InterruptMessage(sqlite3* db);

} // namespace store::detail
