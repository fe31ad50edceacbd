#include "engine_gate.h"

#include <sqlite3.h>

namespace test_support {

EngineGate::EngineGate(sqlite3* db) {
    sqlite3_create_function(db, "gate", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this, &EngineGate::Pass,
                            nullptr, nullptr);
    sqlite3_commit_hook(db, &EngineGate::Committed, this);
}

void EngineGate::WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
}

void EngineGate::Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void EngineGate::Pass(sqlite3_context* context, int, sqlite3_value**) {
    auto& gate = *static_cast<EngineGate*>(sqlite3_user_data(context));
    std::unique_lock<std::mutex> lock(gate.mutex_);
    gate.entered_ = true;
    gate.changed_.notify_all();
    gate.changed_.wait(lock, [&gate] { return gate.open_; });
    sqlite3_result_null(context);
}

int EngineGate::Committed(void* gate) {
    ++static_cast<EngineGate*>(gate)->commits_;
    return 0;
}

} // namespace test_support
