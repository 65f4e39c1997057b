#pragma once
// Work on a picture's rows split into bands on a few threads: passes that read every pixel once are
// bound by memory, which one core alone does not keep busy.

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace bowmeter {

// At most this many threads, each with at least kPixelsPerBand pixels to do.
inline constexpr unsigned kMaxBandThreads = 8;
inline constexpr std::int64_t kPixelsPerBand = 2'000'000;

// Calls work(firstRow, endRow) for bands that together cover rows [0, rows), each on a thread of its own
// but the first, which runs on the calling thread; returns when all are done. `pixelsPerRow` decides how
// many bands the work is worth.
template <class Work>
void ForRowBands(int rows, std::int64_t pixelsPerRow, Work&& work) {
    const std::int64_t pixels = pixelsPerRow * rows;
    const auto cores = static_cast<std::int64_t>(
        std::max(1U, std::min(kMaxBandThreads, std::thread::hardware_concurrency())));
    const int bands = static_cast<int>(std::clamp<std::int64_t>(
        pixels / kPixelsPerBand, 1, std::min<std::int64_t>(cores, std::max(1, rows))));
    const int height = (rows + bands - 1) / bands;
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band) {
        const int first = std::min(rows, band * height);
        helpers.emplace_back([&work, first, end = std::min(rows, first + height)] { work(first, end); });
    }
    work(0, std::min(rows, height));
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace bowmeter
