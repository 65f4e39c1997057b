#include "threads/pixel_prefault.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

namespace bowmeter {

namespace {

// Each helper makes this much present at a time: whole huge pages, few enough calls.
constexpr std::size_t kSliceBytes = std::size_t{4} << 20;
constexpr int kMaxHelpers = 3;
constexpr std::uintptr_t kPageBytes = 4096;

}  // namespace

PixelPrefaulter::PixelPrefaulter(const WorkingImage& picture, int threads) {
    if (picture.IsNull()) {
        return;
    }
    rowBytes_ = picture.RowBytes();
    begin_ = picture.Row(picture.Height() - 1);
    end_ = picture.Bits() + rowBytes_;
    const auto bytes = static_cast<std::size_t>(end_ - begin_);
    if (bytes < kPrefaultThreshold || threads < 2) {
        return;
    }
    allowed_ = std::min(bytes, kPrefaultLeadBytes);
    const int helpers = std::min(threads - 1, kMaxHelpers);
    try {
        for (int i = 0; i < helpers; ++i) {
            helpers_.emplace_back([this] { Help(); });
        }
    } catch (const std::system_error&) {
        // fewer helpers: the pages they would have made present come on first write
    }
}

PixelPrefaulter::~PixelPrefaulter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    moved_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

void PixelPrefaulter::RowsDone(int rows) {
    if (helpers_.empty()) {
        return;
    }
    const auto total = static_cast<std::size_t>(end_ - begin_);
    const std::size_t done = static_cast<std::size_t>(rows) * static_cast<std::size_t>(rowBytes_);
    const std::size_t allowed = std::min(total, done + kPrefaultLeadBytes);
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        // Helpers wait for whole slices, so only a slice's worth of progress wakes them.
        wake = allowed >= std::min(total, taken_ + kSliceBytes) && allowed > allowed_;
        allowed_ = std::max(allowed_, allowed);
    }
    if (wake) {
        moved_.notify_all();
    }
}

void PixelPrefaulter::Help() {
    const auto total = static_cast<std::size_t>(end_ - begin_);
    std::unique_lock lock(mutex_);
    for (;;) {
        moved_.wait(lock, [&] {
            return stopping_ || taken_ >= total || allowed_ >= std::min(total, taken_ + kSliceBytes);
        });
        if (stopping_ || taken_ >= total) {
            return;
        }
        const std::size_t from = taken_;
        const std::size_t size = std::min(kSliceBytes, total - from);
        taken_ += size;
        lock.unlock();
        // The slice [end - from - size, end - from), widened to whole pages (madvise wants an aligned
        // start; the pages around the picture belong to its own mapping).
        const auto low = reinterpret_cast<std::uintptr_t>(end_ - from - size) / kPageBytes * kPageBytes;
        const auto high = reinterpret_cast<std::uintptr_t>(end_ - from);
        // Only a speed-up: where the kernel does not know MADV_POPULATE_WRITE, pages come on first write.
        (void)madvise(begin_ + (low - reinterpret_cast<std::uintptr_t>(begin_)), high - low,
                      MADV_POPULATE_WRITE);
        lock.lock();
    }
}

}  // namespace bowmeter
