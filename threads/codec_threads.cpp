/*
 * Works out the default thread count once and keeps it; an unknown hardware count, reported as 0,
 * becomes 1.
 */
#include "threads/codec_threads.h"

#include <algorithm>
#include <thread>

namespace bowmeter {

namespace {

constexpr int kDefaultMaxThreads = 8;

}  // namespace

int DefaultCodecThreads() {
    static const int threads =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kDefaultMaxThreads);
    return threads;
}

}  // namespace bowmeter
