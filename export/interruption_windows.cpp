#include "cli/error.h"
#include "export/detail/windows.h"
#include "export/interruption.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <windows.h>

namespace katalog_export {
namespace {

constexpr DWORD kGraceMilliseconds = 2000;
// Longer than any path the system takes without the long-path prefix.
constexpr std::size_t kMaxPath = 4096;

// The stop's thread reads these; at most the output, a scratch workbook and one picture exist
// at a time, a few slots spare. The files are opened to be removed while open (their handles
// share deletion), so removing one at a stop takes effect when the export closes it.
enum SlotState : int { kFree, kFilling, kReady };
struct Slot {
    std::atomic<int> state{kFree};
    wchar_t name[kMaxPath] = {};
};
std::array<Slot, 8> slots;
std::atomic<bool> progressLineOpen{false};
// Held by BlockInterrupts and by the stop's thread while it removes the files.
SRWLOCK registering = SRWLOCK_INIT;

void RemoveRegistered() {
    ::AcquireSRWLockExclusive(&registering);
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kReady) {
            ::DeleteFileW(slot.name);
        }
    }
    ::ReleaseSRWLockExclusive(&registering);
}

void CALLBACK OnGraceOver(void*, BOOLEAN) {
    RemoveRegistered();
    std::_Exit(cli::StopSignals::Status());
}

void OnFirstStop() {
    // Work that checks nothing (the library writing a workbook) is cut after the grace.
    HANDLE timer = nullptr;
    ::CreateTimerQueueTimer(&timer, nullptr, OnGraceOver, nullptr, kGraceMilliseconds, 0,
                            WT_EXECUTEONLYONCE);
    RemoveRegistered();
    if (progressLineOpen.exchange(false)) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &written, nullptr);
    }
}

void OnStopAgain() {
    RemoveRegistered();
    std::_Exit(cli::StopSignals::Status());
}

} // namespace

InterruptHandlers::InterruptHandlers()
    : signals_(cli::StopHooks{.resumeCalls = false, .first = OnFirstStop, .again = OnStopAgain}) {}

void CheckInterrupted() {
    if (const int status = cli::StopSignals::Status()) {
        throw cli::Error(status, {});
    }
}

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
    const std::wstring name = detail::Wide(path);
    if (name.size() >= kMaxPath) {
        throw std::length_error("file name too long: " + path);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            name.copy(slots[i].name, name.size());
            slots[i].name[name.size()] = L'\0';
            slots[i].state.store(kReady, std::memory_order_release);
            slot_ = int(i);
            return;
        }
    }
    throw std::logic_error("too many temporary files at once");
}

void RemoveOnInterrupt::Release() {
    if (slot_ >= 0) {
        slots[std::size_t(slot_)].state.store(kFree, std::memory_order_release);
        slot_ = -1;
    }
}

BlockInterrupts::BlockInterrupts() : previous_{} {
    ::AcquireSRWLockExclusive(&registering);
}

BlockInterrupts::~BlockInterrupts() {
    ::ReleaseSRWLockExclusive(&registering);
}

void SetProgressLineOpen(bool open) {
    progressLineOpen.store(open);
}

bool ProgressLineOpen() {
    return progressLineOpen.load();
}

} // namespace katalog_export
