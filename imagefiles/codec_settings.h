#pragma once
// The settings of one load or save that every codec honours, given with each call: nothing of them is
// read from the process, so that a program handling several pictures at once gives each its share.

#include <cstdint>

#include "threads/codec_threads.h"

namespace bowmeter {

struct CodecSettings {
    // The size limit: a picture whose pixel memory would exceed this many bytes is refused as "too large"
    // before anything is allocated.
    std::uint64_t maxPixelBytes = std::uint64_t{4} << 30;
    // The memory limit of a library's own buffers besides the picture (libjpeg's coefficients and working
    // space, libtiff's largest single block): past it the library fails instead of allocating.
    std::uint64_t maxWorkingBytes = std::uint64_t{4} << 30;
    // How many threads the load or save may use; values below 1 count as 1.
    int threads = DefaultCodecThreads();
};

}  // namespace bowmeter
