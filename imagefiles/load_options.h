#pragma once
// The settings of a load that every codec honours.

#include <cstdint>

namespace bowmeter {

struct LoadOptions {
    // A picture whose pixel memory would exceed this many bytes is refused as "too large" before anything
    // is allocated.
    std::uint64_t maxPixelBytes = std::uint64_t{4} << 30;
};

}  // namespace bowmeter
