#pragma once
// Mutated PNG files almost always fail their chunk CRCs, which stops the decoders at the first chunk; the
// fuzzers also try each input with its CRCs recomputed, so that mutations reach the decoders behind them.

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagefiles/pixels/byte_order.h"

namespace bowmeter::fuzzing {

// The input with the CRC of every whole chunk recomputed; false when none needed it.
inline bool RepairChunkChecksums(std::vector<std::uint8_t>& png) {
    bool changed = false;
    std::size_t at = 8;
    while (png.size() >= 12 && at <= png.size() - 12) {
        const std::uint32_t length = LoadBigEndian32(png.data() + at);
        if (length > png.size() - at - 12) {
            break;
        }
        std::uint8_t* crc = png.data() + at + 8 + length;
        const std::uint32_t right = libdeflate_crc32(0, png.data() + at + 4, std::size_t{length} + 4);
        if (LoadBigEndian32(crc) != right) {
            StoreBigEndian32(crc, right);
            changed = true;
        }
        at += std::size_t{length} + 12;
    }
    return changed;
}

}  // namespace bowmeter::fuzzing
