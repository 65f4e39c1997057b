/*
 * Expands one picture row into 8-bit channels, blue first. VisitPixelFormat hands the lambda a
 * format type for the picture's depth, and that type's Read turns pixel x into a colour, so one
 * loop body serves the different depths.
 */
#include "imagefiles/pixels/picture_rows.h"

#include <cstddef>

#include "core/pixel_formats.h"

namespace bowmeter {

void ReadRowAsBgr(const WorkingImage& picture, int y, std::uint8_t* out) {
    const std::uint8_t* row = picture.Row(y);
    const int width = picture.Width();
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        for (int x = 0; x < width; ++x) {
            const ColorRef color = decltype(format)::Read(row, x, picture.Colors());
            std::uint8_t* p = out + 3 * static_cast<std::ptrdiff_t>(x);
            p[0] = BlueOf(color);
            p[1] = GreenOf(color);
            p[2] = RedOf(color);
        }
    });
}

void ReadRowAsBgra(const WorkingImage& picture, int y, std::uint8_t* out) {
    const std::uint8_t* row = picture.Row(y);
    const int width = picture.Width();
    VisitPixelFormat(picture.Depth(), [&](auto format) {
        for (int x = 0; x < width; ++x) {
            const ColorRef color = decltype(format)::Read(row, x, picture.Colors());
            std::uint8_t* p = out + 4 * static_cast<std::ptrdiff_t>(x);
            p[0] = BlueOf(color);
            p[1] = GreenOf(color);
            p[2] = RedOf(color);
            // Alpha is taken from the raw row, not from the colour. The offset 4 * x + 3 fits
            // 32-bit pixels, so the row is indexed this way only when the picture reports alpha.
            p[3] = picture.HasAlpha() ? row[4 * static_cast<std::ptrdiff_t>(x) + 3] : std::uint8_t{255};
        }
    });
}

}  // namespace bowmeter
