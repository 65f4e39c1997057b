/*
 * Fills a picture from a caller's rule, giving it a colour table first and then visiting pixels
 * row by row. The noise is a xorshift sequence from a fixed nonzero seed, so it never sticks at
 * zero and each call repeats it.
 */
#include "tests/support/drawn_picture.h"

#include <array>

#include "core/pixel_formats.h"

namespace bowmeter::testing {

void DrawPixels(WorkingImage& image, const PixelRule& rule) {
    std::array<RgbQuad, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] =
            RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2),
                    static_cast<std::uint8_t>(255 - i), 0};
    }
    image.SetColorTable(0, 256, table.data());
    std::uint32_t state = 2463534242U;
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // At depth 4 the mask is 16 - 1 = 15; at 32, where shifting by 32 would be
                // undefined, 0U - 1U wraps to all ones.
                std::uint32_t stored =
                    rule(x, y, state) & ((Format::kDepth >= 32 ? 0U : 1U << Format::kDepth) - 1U);
                if constexpr (Format::kDepth == 16) {
                    stored &= 0x7FFF;
                }
                Format::Store(image.Row(y), x, stored);
            }
        }
    });
}

}  // namespace bowmeter::testing
