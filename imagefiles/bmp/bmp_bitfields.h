#pragma once
// 16- and 32-bit pixels whose channels lie where the file's masks say, brought into the layouts the
// picture holds: 5-5-5 words, or blue, green, red and alpha bytes.

#include <cstdint>

#include "imagefiles/bmp/bmp_header.h"

namespace bowmeter {

// A channel's value of `fromBits` bits brought to `toBits` bits: a wider value keeps its top bits, a
// narrower one repeats its bits from the top (so the largest value stays the largest, 0 stays 0).
std::uint32_t RescaleLevel(std::uint32_t value, int fromBits, int toBits);

// Converts one stored row of `width` pixels of `bitsPerPixel` bits with `masks` into a picture row of
// 5-5-5 words (toDepth 16) or of 32-bit pixels (toDepth 32; alpha 255 where the masks have none). The
// row's padding is set to 0.
class BitfieldRowConverter {
  public:
    BitfieldRowConverter(const BmpMasks& masks, int bitsPerPixel, int toDepth);
    void Convert(const std::uint8_t* stored, std::uint8_t* row, int width, std::int64_t rowBytes) const;

  private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
    };
    [[nodiscard]] std::uint32_t Pixel(std::uint32_t value) const;

    Channel channels_[4];  // red, green, blue, alpha
    int bitsPerPixel_;
    int toDepth_;
};

}  // namespace bowmeter
