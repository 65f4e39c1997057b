/*
 * Writes runs of decoded TIFF samples into picture rows, by the route the conversion names. Index
 * and 8-bit RGB or RGBA routes go through the shared FileToPicture; the remaining sample route is
 * worked out pixel by pixel into four bytes each. The converter holds references to the conversion
 * and the picture, so both must outlive it. Put writes pixels only, and ClearPadding zeroes the
 * row ends separately.
 */
#include "imagefiles/tiff/tiff_pixels.h"

#include <cstddef>
#include <cstring>

#include "imagefiles/pixels/pixel_layout.h"

namespace bowmeter {

namespace {

// Multiplies before dividing, so depths below 8 work: x 16 at depth 4 is byte 8. An x inside a
// byte rounds down to that byte's start.
std::uint8_t* PixelAt(std::uint8_t* row, int x, int depth) {
    return row + static_cast<std::ptrdiff_t>(x) * depth / 8;
}

}  // namespace

void TiffRowConverter::Put(int y, int x0, int count, const std::uint8_t* samples) const {
    std::uint8_t* row = picture_.Row(y);
    const int depth = picture_.Depth();
    switch (conversion_.route) {
        case TiffRoute::kCopyIndices:
            FileToPicture(IndexLayoutOf(layout_.bitsPerSample), samples, x0, x0 + count, row, depth);
            break;
        case TiffRoute::kWiden2To4:
            FileToPicture(FileLayout::kIndex2, samples, x0, x0 + count, row, depth);
            break;
        case TiffRoute::kRgbToBgr:
            FileToPicture(FileLayout::kRgb8, samples, x0, x0 + count, row, depth);
            break;
        case TiffRoute::kRgbaToBgra:
            FileToPicture(FileLayout::kRgba8, samples, x0, x0 + count, row, depth);
            break;
        case TiffRoute::kSamples:
            PutSamples(PixelAt(row, x0, depth), count, samples);
            break;
        case TiffRoute::kRgbaReader:
            break;  // the RGBA reader fills the picture itself
    }
}

// Writes four bytes a pixel whatever the picture's depth, so this route needs a 32-bit picture.
void TiffRowConverter::PutSamples(std::uint8_t* out, int count, const std::uint8_t* samples) const {
    const int spp = layout_.samplesPerPixel;
    const bool wide = layout_.bitsPerSample == 16;
    const auto sample = [&](const std::uint8_t* pixel, int k) -> int {
        if (!wide) {
            return pixel[k];
        }
        // Copied bytewise because `samples` need not be aligned for 16 bits; the high byte is
        // kept, so 0xABCD gives 0xAB.
        std::uint16_t value = 0;
        std::memcpy(&value, pixel + 2 * k, 2);
        return value >> 8;
    };
    // XOR with 255 inverts a grey (200 becomes 55); XOR with 0 leaves it alone.
    const int grey = layout_.whiteIsZero ? 255 : 0;
    const bool hasExtra = spp > layout_.colorSamples;
    const bool associated = conversion_.extra == TiffExtraSample::kAssociatedAlpha;
    const std::ptrdiff_t pixelBytes = static_cast<std::ptrdiff_t>(spp) * (wide ? 2 : 1);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* pixel = samples + i * pixelBytes;
        int red = 0;
        int green = 0;
        int blue = 0;
        if (layout_.colorSamples == 3) {
            red = sample(pixel, 0);
            green = sample(pixel, 1);
            blue = sample(pixel, 2);
        } else {
            red = green = blue = sample(pixel, 0) ^ grey;
        }
        // The first extra sample becomes the fourth byte whatever its kind; further ones are
        // skipped by `pixelBytes`.
        const int fourth = hasExtra ? sample(pixel, layout_.colorSamples) : 255;
        // At alpha 255 the division would change nothing; at 128 a colour of 64 becomes 127.
        if (associated && fourth != 255) {
            red = Unpremultiply(red, fourth);
            green = Unpremultiply(green, fourth);
            blue = Unpremultiply(blue, fourth);
        }
        std::uint8_t* p = out + 4 * static_cast<std::ptrdiff_t>(i);
        p[0] = static_cast<std::uint8_t>(blue);
        p[1] = static_cast<std::uint8_t>(green);
        p[2] = static_cast<std::uint8_t>(red);
        p[3] = static_cast<std::uint8_t>(fourth);
    }
}

void TiffRowConverter::ClearPadding() const {
    // Rounded up to whole bytes: 5 pixels at 4 bits use 3.
    const auto used =
        static_cast<std::size_t>((static_cast<std::int64_t>(picture_.Width()) * picture_.Depth() + 7) / 8);
    const auto rowBytes = static_cast<std::size_t>(picture_.RowBytes());
    if (used == rowBytes) {
        return;
    }
    for (int y = 0; y < picture_.Height(); ++y) {
        std::memset(picture_.Row(y) + used, 0, rowBytes - used);
    }
}

}  // namespace bowmeter
