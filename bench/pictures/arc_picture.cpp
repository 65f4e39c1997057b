/*
 * Draws a synthetic test picture straight into an image's pixel rows: white paper, one
 * smooth-edged dark arc, light noise, then dark specks. The steps build on each other: the noise
 * looks for pixels that are still pure white, so the white fill and the arc must come first.
 * Geometry is worked out in doubles from the picture's width and height, and pixels after the fill
 * go through one clipped writer that handles the three depths.
 */
#include "bench/pictures/arc_picture.h"

#include <algorithm>
#include <cmath>

#include "bench/pictures/random_sequence.h"
#include "core/pixel_formats.h"

namespace bowmeter {

namespace {

constexpr int kInk = 28;  // the darkest grey of the stroke

// Positions outside the picture are dropped, so callers may draw across the edges. The grey must
// be 0 to 255 because it is narrowed to a byte; alpha matters only at 32 bits.
void PutGrey(WorkingImage& image, int x, int y, int grey, int alpha) {
    if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) {
        return;
    }
    std::uint8_t* row = image.Row(y);
    const auto v = static_cast<std::uint8_t>(grey);
    switch (image.Depth()) {
        case 8:
            row[x] = v;
            break;
        case 24:
            std::fill_n(row + 3 * static_cast<std::ptrdiff_t>(x), 3, v);
            break;
        case 32: {
            std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
            p[0] = p[1] = p[2] = v;
            p[3] = static_cast<std::uint8_t>(alpha);
            break;
        }
        default:
            break;
    }
}

// Red alone is enough, as the pictures drawn here have equal channels.
int GreyAt(const WorkingImage& image, int x, int y) { return RedOf(image.GetPixel(x, y)); }

}  // namespace

ArcPictureSpec ArcPictureOfMegapixels(int megapixels, int depth, bool withAlpha) {
    ArcPictureSpec spec;
    spec.depth = depth;
    spec.withAlpha = withAlpha;
    switch (megapixels) {
        case 24:
            spec.width = 6000;
            spec.height = 4000;
            break;
        case 108:
            spec.width = 12000;
            spec.height = 9000;
            break;
        default:
            spec.width = 2048;
            spec.height = 1536;
            break;
    }
    // Size and depth both enter the seed: 24 megapixels at 8 bits gives 2408.
    spec.seed = static_cast<std::uint64_t>(megapixels) * 100 + static_cast<std::uint64_t>(depth);
    return spec;
}

bool MakeArcPicture(const ArcPictureSpec& spec, WorkingImage& image) {
    if (!image.Create(spec.width, spec.height, spec.depth, spec.withAlpha)) {
        return false;
    }
    // Index i maps to grey i, which lets PutGrey store a grey directly as an index.
    if (spec.depth == 8) {
        ColorTable greys;
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            greys.entries[static_cast<std::size_t>(i)] = RgbQuad{v, v, v, 0};
        }
        image.SetColorTable(0, 256, greys.entries.data());
    }
    const int width = spec.width;
    const int height = spec.height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        std::fill_n(row, static_cast<std::size_t>(image.RowBytes()), std::uint8_t{255});
    }

    // A circular arc from 5 % to 95 % of the width, rising 15 % of the height in the middle.
    const double x0 = 0.05 * width;
    const double x1 = 0.95 * width;
    const double chord = x1 - x0;
    const double sagitta = std::max(2.0, 0.15 * height);
    // Circle through both ends and the top: at 2048 x 1536 the chord is 1843.2 and the sagitta
    // 230.4, so the radius is 1958.4.
    const double radius = (chord * chord / 4 + sagitta * sagitta) / (2 * sagitta);
    const double cx = (x0 + x1) / 2;
    const double baseY = 0.7 * height;
    const double cy = baseY - sagitta + radius;
    const double halfThickness = std::max(1.5, width / 1000.0);

    for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
        const double dx = x - cx;
        // Truncating x0 can start the loop just left of the arc's end; this keeps the square roots
        // below from going negative.
        if (std::abs(dx) > radius) {
            continue;
        }
        const double arcY = cy - std::sqrt(radius * radius - dx * dx);
        const double slope = std::abs(dx) / std::max(1.0, std::sqrt(radius * radius - dx * dx));
        // A steep stroke covers more rows of a column, so the search widens with the slope.
        const int reach = static_cast<int>(std::ceil((halfThickness + 2) * (1 + slope)));
        for (int y = static_cast<int>(arcY) - reach; y <= static_cast<int>(arcY) + reach; ++y) {
            const double distance = std::abs(std::hypot(x - cx, y - cy) - radius);
            // With a half thickness of 2.048, ink is full up to a distance of 1.548 and gone at
            // 2.548.
            const double coverage = std::clamp(halfThickness + 0.5 - distance, 0.0, 1.0);
            if (coverage > 0) {
                PutGrey(image, x, y, static_cast<int>(255 - coverage * (255 - kInk)), 255);
            }
        }
    }

    RandomSequence random(spec.seed);
    // Light noise on about one pixel in a hundred: near-white greys, which Grey turns white.
    const std::int64_t noisePixels = static_cast<std::int64_t>(width) * height / 100;
    for (std::int64_t i = 0; i < noisePixels; ++i) {
        const int x = random.Below(width);
        const int y = random.Below(height);
        // Arc pixels and earlier noise are left alone.
        if (GreyAt(image, x, y) == 255) {
            PutGrey(image, x, y, 236 + random.Below(19), 255 - random.Below(4));
        }
    }
    // A few dark specks, well away from the arc and between its ends, so that the arc's left end stays the
    // first dark pixel that the measurement meets (after Grey) and the whole arc is followed.
    const int speckLeft = static_cast<int>(x0) + 20;
    // At least 1, since Below divides by it.
    const int speckSpan = std::max(1, static_cast<int>(x1) - 20 - speckLeft);
    // The limit on tries ends the loop when no place is far enough from the arc, as in a 16 x 16
    // picture.
    for (int placed = 0, tries = 0; placed < 12 && tries < 1000; ++tries) {
        const int x = speckLeft + random.Below(speckSpan);
        const int y = random.Below(height);
        if (std::abs(std::hypot(x - cx, y - cy) - radius) < halfThickness + 20) {
            continue;
        }
        ++placed;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                PutGrey(image, x + dx, y + dy, kInk + random.Below(40), 255);
            }
        }
    }
    return true;
}

}  // namespace bowmeter
