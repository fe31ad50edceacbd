#include "store/detail/posting_thread.h"

#include <chrono>

namespace store::detail {
namespace {

// How long each side spins before it sleeps. The thread waits for the next job about as long as
// the caller works between two posts of a harvest; the caller waits for a job about as long as a
// commit takes, and a waking caller would add its wake-up to every post.
constexpr auto kThreadSpin = std::chrono::microseconds(150);
constexpr auto kCallerSpin = std::chrono::microseconds(2000);

// Tells the processor that this is a spin: it leaves more of itself to a sibling thread.
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins on `flag` for at most `spin`; whether it was set.
bool SpinFor(const std::atomic<bool>& flag, std::chrono::microseconds spin) {
    const auto end = std::chrono::steady_clock::now() + spin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (flag.load(std::memory_order_acquire)) {
                return true;
            }
            Pause();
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
    if (SpinFor(jobDone_, kCallerSpin)) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return jobDone_.load(std::memory_order_acquire); });
}

void PostingThread::Run() {
    for (;;) {
        if (!SpinFor(jobReady_, kThreadSpin)) {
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
