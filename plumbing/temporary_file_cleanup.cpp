#include "plumbing/temporary_file_cleanup.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace bowmeter {

namespace {

// A signal handler may only use atomics and async-signal-safe calls, so the registry is a fixed table of
// slots. A slot is claimed by a writer (Free -> Filling -> Active) and ends either released by it
// (Active -> Free) or claimed by the handler (Active -> Removing), which then never gives it back: the
// process is ending, and the writer must not free the name while the handler reads it.
enum SlotState : int { kFree, kFilling, kActive, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<const char*> path{nullptr};
};

// More than the writers a process runs at once (bowmeter-cli runs at most 1024 jobs); a writer that finds
// no free slot writes unregistered.
constexpr std::size_t kSlots = 2048;
std::array<Slot, kSlots> slots;
std::atomic<bool> ending{false};

constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        ::pause();
    }
}

void RemoveAndDie(int signalNumber) {
    ending.store(true);
    for (Slot& slot : slots) {
        int expected = kActive;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) {
            ::unlink(slot.path.load());
        }
    }
    // Dies by the signal itself once the handler returns and the signal is unblocked.
    (void)std::signal(signalNumber, SIG_DFL);
    (void)std::raise(signalNumber);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) {
        // Every signal of the set waits while the handler runs, so two of them do not interleave.
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : kSignals) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            (void)::sigaction(signalNumber, &action, nullptr);
        }
    }
}

TemporaryFileName::TemporaryFileName(std::string path) : path_(std::move(path)) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            slots[i].path.store(path_.c_str());
            slots[i].state.store(kActive);
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

void TemporaryFileName::Created() const {
    if (slot_ >= 0 && ending.load()) {
        // The handler may have passed this slot before the file existed.
        ::unlink(path_.c_str());
        WaitForTheEnd();
    }
}

void TemporaryFileName::Release() {
    if (slot_ < 0) {
        return;
    }
    Slot& slot = slots[static_cast<std::size_t>(slot_)];
    int expected = kActive;
    if (!slot.state.compare_exchange_strong(expected, kFree)) {
        WaitForTheEnd();  // the handler holds the slot and reads the name
    }
    slot_ = -1;
}

}  // namespace bowmeter
