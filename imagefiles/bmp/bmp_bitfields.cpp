/*
 * Turns pixels with arbitrary channel masks into the picture's own layouts. The constructor
 * reduces each mask to a shift and a bit count, Convert walks one row, and Pixel extracts the
 * channels of each value and has RescaleLevel fit them to the target width.
 */
#include "imagefiles/bmp/bmp_bitfields.h"

#include <bit>
#include <cstring>

#include "imagefiles/pixels/byte_order.h"

namespace bowmeter {

std::uint32_t RescaleLevel(std::uint32_t value, int fromBits, int toBits) {
    if (fromBits >= toBits) {
        return value >> (fromBits - toBits);
    }
    // Copies of the value are joined until they fill toBits, then the surplus low bits go: 10110
    // from 5 to 8 bits becomes 1011010110, and >> 2 gives 10110101. A fromBits of 0 would loop
    // forever, so Pixel handles empty masks itself.
    std::uint32_t repeated = 0;
    int filled = 0;
    while (filled < toBits) {
        repeated = (repeated << fromBits) | value;
        filled += fromBits;
    }
    return repeated >> (filled - toBits);
}

BitfieldRowConverter::BitfieldRowConverter(const BmpMasks& masks, int bitsPerPixel, int toDepth)
    : bitsPerPixel_(bitsPerPixel), toDepth_(toDepth) {
    const std::uint32_t all[4] = {masks.red, masks.green, masks.blue, masks.alpha};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t mask = all[i];
        // The bit count equals the channel's width only for a mask without gaps.
        channels_[i] = Channel{mask, mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
    }
}

std::uint32_t BitfieldRowConverter::Pixel(std::uint32_t value) const {
    const int target = toDepth_ == 16 ? 5 : 8;
    std::uint32_t level[4];
    for (int i = 0; i < 4; ++i) {
        const Channel& c = channels_[i];
        level[i] = c.bits == 0 ? 0xFF : RescaleLevel((value & c.mask) >> c.shift, c.bits, target);
    }
    if (toDepth_ == 16) {
        return (level[0] << 10) | (level[1] << 5) | level[2];
    }
    return (level[3] << 24) | (level[0] << 16) | (level[1] << 8) | level[2];
}

void BitfieldRowConverter::Convert(const std::uint8_t* stored, std::uint8_t* row, int width,
                                   std::int64_t rowBytes) const {
    const int inBytes = bitsPerPixel_ / 8;
    const int outBytes = toDepth_ / 8;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = stored + static_cast<std::ptrdiff_t>(x) * inBytes;
        const std::uint32_t value = inBytes == 2 ? LoadLittleEndian16(p) : LoadLittleEndian32(p);
        std::uint8_t* out = row + static_cast<std::ptrdiff_t>(x) * outBytes;
        if (outBytes == 2) {
            StoreLittleEndian16(out, static_cast<std::uint16_t>(Pixel(value)));
        } else {
            StoreLittleEndian32(out, Pixel(value));
        }
    }
    const std::int64_t used = static_cast<std::int64_t>(width) * outBytes;
    // rowBytes must not be less than the bytes used, or the cast makes the length huge.
    std::memset(row + used, 0, static_cast<std::size_t>(rowBytes - used));
}

}  // namespace bowmeter
