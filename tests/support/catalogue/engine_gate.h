#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>

namespace test_support {

// A function gate() for the file's triggers that holds the statement calling it until the test
// opens the gate: a trigger on one record holds the thread that stores it, so that the records
// posted meanwhile wait and go to the disk together. Counts the handle's commits too.
class EngineGate {
public:
    explicit EngineGate(sqlite3* db) {
        sqlite3_create_function(db, "gate", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
                                &EngineGate::Pass, nullptr, nullptr);
        sqlite3_commit_hook(db, &EngineGate::Committed, this);
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Commits() const { return commits_; }

private:
    static void Pass(sqlite3_context* context, int, sqlite3_value**) {
        auto& gate = *static_cast<EngineGate*>(sqlite3_user_data(context));
        std::unique_lock<std::mutex> lock(gate.mutex_);
        gate.entered_ = true;
        gate.changed_.notify_all();
        gate.changed_.wait(lock, [&gate] { return gate.open_; });
        sqlite3_result_null(context);
    }
    static int Committed(void* gate) {
        ++static_cast<EngineGate*>(gate)->commits_;
        return 0;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
    std::atomic<int> commits_{0};
};

} // namespace test_support
