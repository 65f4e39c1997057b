/*
 * Makes each pixel black or white in place by comparing the sum of its channels with one limit
 * worked out from the threshold. The colour depth picks the path: indexed and 16-bit pictures
 * first build a table of results and then look each pixel up, while 24 and 32 bits pass whole rows
 * to a row function.
 */
#include "core/binarization.h"

#include <array>
#include <vector>

#include "core/pixel_formats.h"
#include "core/threshold_rows.h"

namespace bowmeter {

namespace {

constexpr ColorRef Threshold(ColorRef c, int maxDarkSum) {
    return RedOf(c) + GreenOf(c) + BlueOf(c) <= maxDarkSum ? kBlack : kWhite;
}

// 24 and 32 bits: row by row with the fastest row function of this processor.
void BinarizeTrueColor(WorkingImage& image, ThresholdRowFunction thresholdRow, int maxDarkSum) {
    for (int y = 0; y < image.Height(); ++y) {
        thresholdRow(image.Row(y), image.Width(), maxDarkSum);
    }
}

// Indexed pictures: each table index maps to the index of the closest entry to its thresholded colour.
template <class Format>
void BinarizeIndexed(WorkingImage& image, int maxDarkSum) {
    const ColorTable& colors = image.Colors();
    // Slots from colors.size on stay 0, so a pixel whose index lies past the table becomes index
    // 0.
    std::array<std::uint32_t, 256> newIndex{};
    for (int i = 0; i < colors.size; ++i) {
        // The colour table itself is left alone, so the result is only as black or white as its
        // closest entries.
        newIndex[static_cast<std::size_t>(i)] =
            ClosestIndex(colors, Threshold(ColorOf(colors.entries[static_cast<std::size_t>(i)]), maxDarkSum));
    }
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Row(y);
        // At 8 bits a pixel is a whole byte and can be replaced directly; smaller depths share a
        // byte between pixels and go through Format.
        if constexpr (Format::kDepth == 8) {
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<std::uint8_t>(newIndex[row[x]]);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                Format::Store(row, x, newIndex[Format::IndexAt(row, x)]);
            }
        }
    }
}

// 16 bits: a table over the 2^15 colours a pixel can hold.
void Binarize16(WorkingImage& image, int maxDarkSum) {
    std::vector<std::uint16_t> newWord(1U << 15);
    for (std::uint32_t w = 0; w < newWord.size(); ++w) {
        newWord[w] =
            static_cast<std::uint16_t>(Format16::Encode(Threshold(Format16::ColorOfWord(w), maxDarkSum)));
    }
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            // The mask keeps the index within the 32768 entries: a word of 0x8001 looks up entry 1
            // instead of reading past the end.
            Format16::Store(row, x, newWord[Format16::WordAt(row, x) & 0x7FFF]);
        }
    }
}

}  // namespace

void BinarizeImage(WorkingImage& image) { BinarizeImage(image, kGreyThreshold); }

void BinarizeImage(WorkingImage& image, int threshold) {
    // Comparing sums avoids a division per pixel: the integer mean is at most 80 exactly when the
    // sum is at most 242.
    const int maxDarkSum = MaxDarkSumFor(threshold);
    const SurfaceLease surface(image);
    if (image.IsNull()) {
        return;
    }
    VisitPixelFormat(image.Depth(), [&image, maxDarkSum](auto format) {
        using Format = decltype(format);
        if constexpr (Format::kDepth <= 8) {
            BinarizeIndexed<Format>(image, maxDarkSum);
        } else if constexpr (Format::kDepth == 16) {
            Binarize16(image, maxDarkSum);
        } else {
            // The row function is chosen once per picture, not once per row.
            BinarizeTrueColor(image, Format::kDepth == 24 ? ThresholdRow24() : ThresholdRow32(), maxDarkSum);
        }
    });
}

}  // namespace bowmeter
