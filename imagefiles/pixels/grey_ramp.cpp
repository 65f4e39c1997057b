/*
 * Builds the evenly spaced grey table of an indexed picture.
 */
#include "imagefiles/pixels/grey_ramp.h"

#include <cstddef>
#include <cstdint>

namespace bowmeter {

ColorTable GreyRamp(int bitDepth) {
    ColorTable table;
    table.size = 1 << bitDepth;
    for (int i = 0; i < table.size; ++i) {
        // Two bits give 0, 85, 170 and 255; zero bits would divide by zero.
        const auto grey = static_cast<std::uint8_t>(i * 255 / (table.size - 1));
        table.entries[static_cast<std::size_t>(i)] = RgbQuad{grey, grey, grey, 0};
    }
    return table;
}

}  // namespace bowmeter
