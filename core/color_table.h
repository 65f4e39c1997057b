#pragma once
// The colour table of an indexed picture and the rule by which a colour finds its entry.

#include <array>
#include <cstdint>

#include "core/color.h"

namespace bowmeter {

struct ColorTable {
    std::array<RgbQuad, 256> entries{};
    int size = 0;  // 2^depth for indexed pictures, 0 otherwise
};

// The entry closest to `color` by squared RGB distance; on a tie the lowest index wins.
// An indexed picture cannot hold an arbitrary colour, so every write stores this entry's index.
inline std::uint32_t ClosestIndex(const ColorTable& table, ColorRef color) {
    const int red = RedOf(color);
    const int green = GreenOf(color);
    const int blue = BlueOf(color);
    std::uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < table.size; ++i) {
        const RgbQuad& q = table.entries[static_cast<std::size_t>(i)];
        const int dr = q.red - red;
        const int dg = q.green - green;
        const int db = q.blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

}  // namespace bowmeter
