#include "store/detail/posting_thread.h"

#include <chrono>

namespace store::detail {
namespace {

// How long a side spins before it sleeps: longer than the caller's work between two posts of a
// harvest, far shorter than a commit.
constexpr auto kSpin = std::chrono::microseconds(150);

// Spins on `flag` for at most kSpin; whether it was set.
bool SpinFor(const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (flag.load(std::memory_order_acquire)) {
                return true;
            }
        }
    } while (std::chrono::steady_clock::now() < end);
    return flag.load(std::memory_order_acquire);
}

} // namespace

PostingThread::PostingThread() : thread_([this] { Run(); }) {}

PostingThread::~PostingThread() {
    Wait();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PostingThread::Start(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        jobDone_.store(false, std::memory_order_relaxed);
        jobReady_.store(true, std::memory_order_release);
    }
    started_ = true;
    wake_.notify_all();
}

void PostingThread::Wait() noexcept {
    if (!started_) {
        return;
    }
    started_ = false;
    if (SpinFor(jobDone_)) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return jobDone_.load(std::memory_order_acquire); });
}

void PostingThread::Run() {
    for (;;) {
        if (!SpinFor(jobReady_)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock,
                       [this] { return stopping_ || jobReady_.load(std::memory_order_acquire); });
            if (!jobReady_.load(std::memory_order_acquire)) {
                return; // stopping, and nothing is left to run
            }
        }
        std::function<void()> job;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job = std::move(job_);
            job_ = nullptr;
            jobReady_.store(false, std::memory_order_relaxed);
        }
        job();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobDone_.store(true, std::memory_order_release);
        }
        wake_.notify_all();
    }
}

} // namespace store::detail
