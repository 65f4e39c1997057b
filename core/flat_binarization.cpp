/*
 * Turns a picture black and white in place under uneven light. The ground's brightness and a
 * single threshold come from a reduced copy; the full-size pass then scales that threshold by the
 * ground at each pixel instead of flattening the picture itself.
 */
#include "core/flat_binarization.h"

#include <vector>

#include "core/ground_levels.h"
#include "core/pixel_formats.h"
#include "core/reduced_picture.h"
#include "core/row_bands.h"
#include "core/triangle_threshold.h"

namespace bowmeter {

namespace {

// Counts evened-out levels, so the result is relative to a ground of 255, not a grey level of the
// picture.
int FlattenedThreshold(const ReducedPicture& flat) {
    MeanHistogram histogram{};
    for (const std::uint8_t level : flat.levels) {
        ++histogram[level];
    }
    return TriangleThreshold(histogram);
}

}  // namespace

int BinarizeFlattened(WorkingImage& image) {
    if (image.IsNull()) {
        return 0;
    }
    // Ground and threshold must be settled before the pass below overwrites the pixels they derive
    // from.
    const ReducedPicture reduced = ReducePicture(image);
    const GroundModel ground = GroundModel::Estimate(reduced);
    const int threshold = FlattenedThreshold(FlattenReduced(reduced, ground));
    const int width = image.Width();
    // A pixel is dark when its evened-out level, mean * 255 / ground rounded, is at most the threshold:
    // when its channel sum lies below 3 * (threshold + 0.5) * ground / 255.
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        const ColorTable& colors = image.Colors();
        const std::uint32_t black = Format::Encode(kBlack, colors);
        const std::uint32_t white = Format::Encode(kWhite, colors);
        ForRowBands(image.Height(), width, [&](int firstRow, int endRow) {
            // One buffer per band, since bands may run on several threads.
            std::vector<float> darkBelow(static_cast<std::size_t>(width));
            for (int y = firstRow; y < endRow; ++y) {
                ground.PictureRowLevels(y, width, darkBelow.data());
                for (float& level : darkBelow) {
                    // With threshold 127 and ground 200 the limit is 3 * 127.5 * 200 / 255 = 300:
                    // a sum of 299 turns black, 300 white.
                    level *= 3.0F * (static_cast<float>(threshold) + 0.5F) / 255.0F;
                }
                std::uint8_t* row = image.Row(y);
                for (int x = 0; x < width; ++x) {
                    const ColorRef c = Format::Read(row, x, colors);
                    const auto sum = static_cast<float>(RedOf(c) + GreenOf(c) + BlueOf(c));
                    Format::Store(row, x, sum < darkBelow[static_cast<std::size_t>(x)] ? black : white);
                }
            }
        });
    });
    return threshold;
}

}  // namespace bowmeter
