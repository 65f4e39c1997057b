/*
 * Holds one process-wide limit in an atomic, set up on first use, so threads may read and change
 * it without a lock.
 */
#include "imagefiles/codec_threads.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace bowmeter {

namespace {

constexpr int kDefaultMaxThreads = 8;

int DefaultLimit() {
    // hardware_concurrency() gives 0 when the count is unknown; that becomes 1.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kDefaultMaxThreads);
}

std::atomic<int>& Limit() {
    static std::atomic<int> limit{DefaultLimit()};
    return limit;
}

}  // namespace

void SetCodecThreadLimit(int threads) { Limit().store(std::max(1, threads), std::memory_order_relaxed); }

int CodecThreadLimit() { return Limit().load(std::memory_order_relaxed); }

}  // namespace bowmeter
