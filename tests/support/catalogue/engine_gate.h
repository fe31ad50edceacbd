#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace test_support {

// A function gate() for the file's triggers that holds the statement calling it until the test
// opens the gate: a trigger on one record holds the thread that stores it, so that the records
// posted meanwhile wait and go to the disk together. Counts the handle's commits too.
class EngineGate {
public:
    explicit EngineGate(sqlite3* db);
    void WaitEntered();
    void Open();
    int Commits() const { return commits_; }

private:
    static void Pass(sqlite3_context* context, int, sqlite3_value**);
    static int Committed(void* gate);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
    std::atomic<int> commits_{0};
};

} // namespace test_support
