/*
 * Two buffers take turns: a helper thread fills one while the caller works on the other. Both
 * threads wait on one condition variable, the helper for handed_ to advance and Next for filled_.
 * Without a helper, Next reads each stretch itself.
 */
#include "plumbing/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace bowmeter {

ReadAhead::ReadAhead(int fd, std::vector<FileStretch> stretches) : fd_(fd), stretches_(std::move(stretches)) {
    std::size_t largest = 0;
    for (const FileStretch& stretch : stretches_) {
        largest = std::max(largest, stretch.length);
    }
    for (Slot& slot : slots_) {
        slot.bytes.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(largest, 1)]);
    }
    if (!slots_[0].bytes || !slots_[1].bytes) {
        return;  // Next reports the failure
    }
    try {
        // Started last, since Help fills the buffers at once.
        helper_ = std::thread([this] { Help(); });
        helped_ = true;
    } catch (const std::system_error&) {
        helped_ = false;
    }
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (helper_.joinable()) {
        // A read under way finishes first, so the buffers outlive it.
        helper_.join();
    }
}

void ReadAhead::Fill(std::size_t index) {
    Slot& slot = slots_[index % 2];
    const FileStretch& stretch = stretches_[index];
    slot.read = ReadAt(fd_, stretch.offset, slot.bytes.get(), stretch.length);
}

// Stretch i goes into slot i % 2 once that slot's stretch before it (i - 2) is done with, which the asking
// for stretch i - 1 tells.
void ReadAhead::Help() {
    for (std::size_t index = 0; index < stretches_.size(); ++index) {
        {
            std::unique_lock lock(mutex_);
            // Stretches 0 and 1 find both slots unused. Stretch 2 needs slot 0 again, so it waits
            // until handed_ is 2, when Next has been asked for stretch 1.
            changed_.wait(lock, [&] { return stopping_ || index < 2 || index <= handed_; });
            if (stopping_) {
                return;
            }
        }
        // Read without the lock, so Next can meanwhile take a stretch already filled.
        Fill(index);
        {
            const std::lock_guard lock(mutex_);
            filled_ = index + 1;
        }
        changed_.notify_all();
    }
}

std::span<const std::uint8_t> ReadAhead::Next(PositionalRead& read) {
    read = {};
    if (handed_ >= stretches_.size()) {
        return {};
    }
    // handed_ stays put here, so each further call reports ENOMEM again.
    if (!slots_[0].bytes || !slots_[1].bytes) {
        read.errorNumber = ENOMEM;
        return {};
    }
    const std::size_t index = handed_;
    if (helped_) {
        std::unique_lock lock(mutex_);
        // Asking for stretch i frees the slot of stretch i - 1 for stretch i + 1.
        handed_ = index + 1;
        changed_.notify_all();
        changed_.wait(lock, [&] { return filled_ > index; });
    } else {
        handed_ = index + 1;
        Fill(index);
    }
    const Slot& slot = slots_[index % 2];
    read = slot.read;
    return {slot.bytes.get(), slot.read.bytes};
}

}  // namespace bowmeter
