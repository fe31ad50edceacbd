/*
 * Removes an export's unfinished files when a stop signal arrives, and lets the export notice the
 * stop and unwind. Ordinary code registers files in a fixed table of slots, which the handlers
 * walk without locks or allocation. The first stop sets an alarm, removes the files and returns,
 * leaving CheckInterrupted to throw at the export's next check; a further stop, or the alarm,
 * removes them again and exits.
 */
#include "cli/error.h"
#include "export/interruption.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace katalog_export {
namespace {

constexpr unsigned kGraceSeconds = 2;

// The signal handlers read these; everything they touch is lock-free and set up before use.
// At most the output, a scratch workbook and one picture exist at a time; a few slots spare.
enum SlotState : int { kFree, kFilling, kReady };
// A slot goes from kFree through kFilling to kReady and back to kFree. Its directory and name are
// written only under kFilling, when the handlers skip it, so they never see half a name.
struct Slot {
    std::atomic<int> state{kFree};
    int directory = AT_FDCWD;
    char name[PATH_MAX] = {};
};
std::array<Slot, 8> slots;
std::atomic<bool> progressLineOpen{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Leaves the slots registered, so a later call tries the same names again, and unlinkat just fails
// on those already gone.
void RemoveRegistered() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kReady) {
            ::unlinkat(slot.directory, slot.name, 0);
        }
    }
}

extern "C" void OnGraceOver(int) {
    RemoveRegistered();
    ::_exit(cli::StopSignals::Status());
}

void OnFirstStop() {
    ::alarm(kGraceSeconds); // before anything here may block
    RemoveRegistered();
    if (progressLineOpen.exchange(false)) {
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, "\n", 1);
    }
}

void OnStopAgain() {
    RemoveRegistered();
    ::_exit(cli::StopSignals::Status());
}

sigset_t Interrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

// Without resuming calls: a write blocked on a pipe or terminal returns, and the export sees the
// request at once.
InterruptHandlers::InterruptHandlers()
    : signals_(cli::StopHooks{.resumeCalls = false, .first = OnFirstStop, .again = OnStopAgain}) {
    struct sigaction grace {};
    grace.sa_handler = OnGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void CheckInterrupted() {
    if (const int status = cli::StopSignals::Status()) {
        throw cli::Error(status, {});
    }
}

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) : RemoveOnInterrupt(AT_FDCWD, path) {}

RemoveOnInterrupt::RemoveOnInterrupt(int directory, const std::string& name) {
    // The terminating null needs a byte too: with a PATH_MAX of 4096, the longest name accepted
    // has 4095.
    if (name.size() >= PATH_MAX) {
        throw std::length_error("file name too long: " + name);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            slots[i].directory = directory;
            std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
            slots[i].state.store(kReady, std::memory_order_release);
            slot_ = int(i);
            return;
        }
    }
    throw std::logic_error("too many temporary files at once");
}

void RemoveOnInterrupt::Release() {
    // A slot_ of -1 owns nothing (default-made, moved from or already released), so a repeated
    // call cannot free a slot that another file has since taken.
    if (slot_ >= 0) {
        slots[std::size_t(slot_)].state.store(kFree, std::memory_order_release);
        slot_ = -1;
    }
}

BlockInterrupts::BlockInterrupts() {
    static_assert(sizeof(sigset_t) <= sizeof previous_ &&
                  alignof(sigset_t) <= alignof(std::max_align_t));
    const sigset_t interrupts = Interrupts();
    ::sigprocmask(SIG_BLOCK, &interrupts, reinterpret_cast<sigset_t*>(previous_));
}

// Puts back the saved mask instead of unblocking the three signals, so one that was blocked before
// stays blocked.
BlockInterrupts::~BlockInterrupts() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

void SetProgressLineOpen(bool open) {
    progressLineOpen.store(open);
}

bool ProgressLineOpen() {
    return progressLineOpen.load();
}

} // namespace katalog_export
