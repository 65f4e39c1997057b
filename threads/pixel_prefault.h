#pragma once
// Makes the pages of a freshly decoded picture present on helper threads, a little ahead of the decoder
// that fills them, so that the kernel's zeroing of fresh pages runs beside the decoding instead of in it.
// The Load/<kind>/24 and Load/<kind>/108 benchmarks of bowmeter-bench measure it: as fast as making every
// page present up front on four threads before decoding, or faster.
//
// The helpers never run more than kPrefaultLeadBytes ahead of the rows the decoder reports done: a file
// that declares a huge picture and stops after a few rows costs the rows it filled and the lead, never the
// whole picture.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

// Helpers start from this size of pixel memory on; below it the page faults cost little.
inline constexpr std::size_t kPrefaultThreshold = std::size_t{32} << 20;
// How far the helpers may run ahead of the rows done.
inline constexpr std::size_t kPrefaultLeadBytes = std::size_t{32} << 20;

class PixelPrefaulter {
  public:
    // Starts up to `threads` - 1 helpers (at most 3) for `picture`, whose rows the caller then fills from
    // the top down; none for a small picture or one thread. The picture must outlive this object.
    PixelPrefaulter(const WorkingImage& picture, int threads);
    PixelPrefaulter(const PixelPrefaulter&) = delete;
    PixelPrefaulter& operator=(const PixelPrefaulter&) = delete;
    // Stops the helpers where they are.
    ~PixelPrefaulter();

    // Rows [0, rows) are filled: the helpers may go on up to kPrefaultLeadBytes past them.
    void RowsDone(int rows);

  private:
    void Help();

    // The picture's bytes: the top row lies at the end, so filling from the top goes down from `end_`.
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::int64_t rowBytes_ = 0;
    std::mutex mutex_;
    std::condition_variable moved_;
    std::size_t allowed_ = 0;  // bytes from the end that the helpers may make present
    std::size_t taken_ = 0;    // bytes from the end handed to helpers so far
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace bowmeter
