/*
 * Limits what a catalogue's schema can make the engine do. Defend sets a handle's switches and
 * limits once, while a StatementGuard follows its running statements through two callbacks: Trace
 * resets the count when an outermost statement begins, and Progress adds to it and ends the
 * statement by returning nonzero. The reason stays in the guard's flags, where InterruptMessage
 * finds it by handle through a map shared by the process. A guard must forget its handle before
 * the handle closes, since the callbacks and the map hold plain pointers.
 */
#include "store/detail/defences.h"

#include "store/detail/allocating_vfs.h"
#include "store/stop_request.h"

#include <mutex>
#include <sqlite3.h>
#include <unordered_map>

namespace store::detail {
namespace {

const char* const kBoundPassed =
    "%1: a statement ran past the bound of its work and was stopped; a trigger or a view of "
    "this catalogue may never end";
const char* const kTemporaryPassed =
    "%1: a statement ran past the bound of its temporary storage (%2 MiB) and was stopped; a "
    "trigger or a view of this catalogue may never end";

// The guards by handle, for InterruptMessage: the engine of Debian 12 (3.40) keeps no data of
// ours on a handle that an error's message could be found through.
struct Guards {
    // Held for every access to the map. The map does not own the guards; each takes its entry out
    // in Forget, at the latest from its destructor.
    std::mutex mutex;
    std::unordered_map<sqlite3*, StatementGuard*> byHandle;
};

Guards& AllGuards() {
    static Guards guards;
    return guards;
}

// Whether a statement of db other than this one is running (stepped and not reset).
bool OtherRunning(sqlite3* db, sqlite3_stmt* statement) {
    for (sqlite3_stmt* other = sqlite3_next_stmt(db, nullptr); other != nullptr;
         other = sqlite3_next_stmt(db, other)) {
        // The statement asked about is left out, since it may count as busy itself by the time it
        // is traced.
        if (other != statement && sqlite3_stmt_busy(other)) {
            return true;
        }
    }
    return false;
}

} // namespace

int Defend(sqlite3* db) noexcept {
    const int settings[][2] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& setting : settings) {
        int now = -1;
        const int rc = sqlite3_db_config(db, setting[0], setting[1], &now);
        if (rc != SQLITE_OK) {
            return rc;
        }
        // The engine writes back the value in force. If that is not the one asked for, the handle
        // is refused instead of being used without the defence.
        if (now != setting[1]) {
            return SQLITE_MISUSE;
        }
    }
    // The setting above governs the C interface alone; this call also turns off the SQL function
    // load_extension().
    if (const int rc = sqlite3_enable_load_extension(db, 0); rc != SQLITE_OK) {
        return rc;
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueLimit);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kStatementLimit);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return SQLITE_OK;
}

StatementGuard::StatementGuard(QString catalogueName) : catalogueName_(std::move(catalogueName)) {}

StatementGuard::~StatementGuard() {
    Forget();
}

void StatementGuard::Watch(sqlite3* db) noexcept {
    // Clears the callbacks and the map entry of the handle watched before, which would otherwise
    // go on pointing to this guard.
    Forget();
    db_ = db;
    work_ = 0;
    passedBound_ = false;
    stopSeen_ = false;
    {
        Guards& guards = AllGuards();
        const std::lock_guard lock(guards.mutex);
        guards.byHandle[db] = this;
    }
    // The engine keeps this address in both callbacks, so the guard must stay where it is while it
    // watches; its copying is deleted.
    sqlite3_progress_handler(db, kProgressPeriod, &StatementGuard::Progress, this);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementGuard::Trace, this);
}

void StatementGuard::Forget() noexcept {
    if (db_ == nullptr) {
        return;
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    Guards& guards = AllGuards();
    const std::lock_guard lock(guards.mutex);
    const auto found = guards.byHandle.find(db_);
    // Another guard may have taken over the handle since, and its entry must stay.
    if (found != guards.byHandle.end() && found->second == this) {
        guards.byHandle.erase(found);
    }
    db_ = nullptr;
}

// A statement begins. Its work is counted from here unless it runs inside another one (a
// statement stepped while a longer one reads), whose count it joins. A trigger's program
// (traced as "-- TRIGGER name") is part of its statement.
int StatementGuard::Trace(unsigned kind, void* context, void* statement, void* sql) noexcept {
    auto* guard = static_cast<StatementGuard*>(context);
    const char* text = static_cast<const char*>(sql);
    if (kind != SQLITE_TRACE_STMT || (text != nullptr && text[0] == '-' && text[1] == '-')) {
        return 0;
    }
    // A nested statement adds to the outer one's count: 40000 periods outside and 30000 inside
    // make 70000, past the default bound of 65536, though neither passes it alone.
    if (!OtherRunning(guard->db_, static_cast<sqlite3_stmt*>(statement))) {
        guard->work_ = 0;
        guard->passedBound_ = false;
        guard->passedTemporary_ = false;
        guard->stopSeen_ = guard->stop_ != nullptr && guard->stop_->Requested();
    }
    return 0;
}

int StatementGuard::Progress(void* context) noexcept {
    auto* guard = static_cast<StatementGuard*>(context);
    if (guard->stop_ != nullptr && !guard->stopSeen_ && guard->stop_->Requested()) {
        // Marks the stop as dealt with, so that it interrupts once and does not also end the next
        // progress period.
        guard->stopSeen_ = true;
        return 1;
    }
    if (guard->hook_) {
        try {
            guard->hook_();
        } catch (...) {
            // An exception must not travel through the engine's C code, so it becomes an
            // interruption. No flag is set, and InterruptMessage leaves the wording to the engine.
            return 1;
        }
        // Asked again because the hook may itself have brought about the stop.
        if (guard->stop_ != nullptr && !guard->stopSeen_ && guard->stop_->Requested()) {
            guard->stopSeen_ = true;
            return 1;
        }
    }
    // A statement may use the bound in full: with 65536 periods, the 65537th call is the first to
    // end it.
    if (++guard->work_ > guard->workBound_) {
        guard->passedBound_ = true;
        return 1;
    }
    // The total covers the temporary files of all connections on the VFS, so a statement can be
    // ended here while others hold most of it.
    if (TemporaryBytes() > guard->temporaryBound_) {
        guard->passedTemporary_ = true;
        return 1;
    }
    return 0;
}

QString InterruptMessage(sqlite3* db) {
    Guards& guards = AllGuards();
    // Held to the end, so that a guard being destroyed on another thread waits in Forget until its
    // fields have been read.
    const std::lock_guard lock(guards.mutex);
    const auto found = guards.byHandle.find(db);
    if (found == guards.byHandle.end()) {
        return {};
    }
    const StatementGuard& guard = *found->second;
    if (guard.passedBound_) {
        return QString::fromUtf8(kBoundPassed).arg(guard.catalogueName_);
    }
    if (guard.passedTemporary_) {
        // Shifting by 20 turns bytes into MiB: the default of 2^30 gives 1024.
        return QString::fromUtf8(kTemporaryPassed)
            .arg(guard.catalogueName_, QString::number(guard.temporaryBound_ >> 20));
    }
    return {};
}

} // namespace store::detail
