#pragma once

// Private to the store.
//
// The thread a table posts behind on: it runs one job at a time, handed over by the table's own
// thread, which goes on meanwhile and later waits for the job's end. Each side spins briefly
// before it sleeps, so that a post handed over or finished a few microseconds later costs no
// wake-up of a sleeping thread: a harvest posts a record every few hundred microseconds.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace store::detail {

class PostingThread {
public:
    PostingThread();
    // Waits for the job under way, then ends the thread.
    ~PostingThread();
    PostingThread(const PostingThread&) = delete;
    PostingThread& operator=(const PostingThread&) = delete;

    // Runs `job` on the thread; none may be under way. The job must not throw.
    void Start(std::function<void()> job);
    // Returns once the job last started has run (at once when none was started). What the job
    // wrote is then seen by the caller.
    void Wait() noexcept;
    // Whether a job was started and not yet waited for.
    bool Started() const noexcept { return started_; }
    // Whether the job started has run, so that Wait returns at once; false when none was.
    bool Finished() const noexcept { return started_ && jobDone_.load(std::memory_order_acquire); }

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    std::atomic<bool> jobReady_{false};
    std::atomic<bool> jobDone_{false};
    bool stopping_ = false;
    bool started_ = false; // the caller's own record, read and written by its thread only
    std::thread thread_;
};

} // namespace store::detail
