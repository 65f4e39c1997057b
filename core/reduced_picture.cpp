/*
 * Shrinks a picture to a small grey copy by averaging the channel values of square blocks. A
 * factor is derived from the longer side unless the caller gives one, and the copy is sized before
 * any work starts. Bands of reduced rows then run on several threads: each adds up the picture
 * rows under a reduced row into one running sum per block, and divides once at the end. The
 * threads share the picture and the index table for reading only, and write separate rows of the
 * result.
 */
#include "core/reduced_picture.h"

#include <algorithm>
#include <array>

#include "core/pixel_formats.h"
#include "core/row_bands.h"

namespace bowmeter {

namespace {

// The sum r + g + b of every pixel of a row, written to `sums` (one entry per pixel).
template <class Format>
void RowChannelSums(const std::uint8_t* row, int width, std::vector<std::uint16_t>& sums,
                    const std::array<std::uint16_t, 256>& indexSums) {
    // The order of the channels does not matter to a sum, so the bytes are added as they lie; at
    // 32 bits the fourth byte is left out. The largest sum, 765, fits 16 bits.
    if constexpr (Format::kDepth == 24 || Format::kDepth == 32) {
        constexpr int kBytes = Format::kDepth / 8;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(kBytes) * x;
            sums[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(p[0] + p[1] + p[2]);
        }
    } else if constexpr (Format::kDepth == 16) {
        for (int x = 0; x < width; ++x) {
            const ColorRef c = Format16::ColorOfWord(Format16::WordAt(row, x));
            sums[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(RedOf(c) + GreenOf(c) + BlueOf(c));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            sums[static_cast<std::size_t>(x)] = indexSums[Format::IndexAt(row, x)];
        }
    }
}

}  // namespace

int ReductionFactorFor(int width, int height) {
    const int longSide = std::max(width, height);
    // Rounds up, so 6000 gives (6000 + 1999) / 2000 = 3 and 2001 gives 2, while 2000 stays at 1.
    // The lower bound keeps a size of zero from giving a factor of 0.
    return std::max(1, (longSide + kReducedLongSide - 1) / kReducedLongSide);
}

ReducedPicture ReducePicture(const WorkingImage& image) {
    return ReducePicture(image, ReductionFactorFor(image.Width(), image.Height()));
}

ReducedPicture ReducePicture(const WorkingImage& image, int factor) {
    ReducedPicture reduced;
    if (image.IsNull() || factor < 1) {
        return reduced;
    }
    const int width = image.Width();
    const int height = image.Height();
    reduced.factor = factor;
    reduced.width = (width + factor - 1) / factor;
    reduced.height = (height + factor - 1) / factor;
    reduced.levels.resize(static_cast<std::size_t>(reduced.width) * static_cast<std::size_t>(reduced.height));

    // Worked out once per table entry, so an indexed pixel costs one lookup. Entries past the
    // table's size stay 0 and count as black.
    std::array<std::uint16_t, 256> indexSums{};
    for (int i = 0; i < image.Colors().size; ++i) {
        const ColorRef c = ColorOf(image.Colors().entries[static_cast<std::size_t>(i)]);
        indexSums[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(RedOf(c) + GreenOf(c) + BlueOf(c));
    }
    const auto reduceRows = [&](int firstRow, int endRow) {
        // Scratch buffers belong to one call, so bands on different threads never share them.
        std::vector<std::uint16_t> sums(static_cast<std::size_t>(width));
        std::vector<std::uint32_t> blockSums(static_cast<std::size_t>(reduced.width));
        VisitPixelFormat(image.Depth(), [&](auto format) {
            using Format = decltype(format);
            for (int ry = firstRow; ry < endRow; ++ry) {
                std::fill(blockSums.begin(), blockSums.end(), 0U);
                const int y0 = ry * factor;
                const int y1 = std::min(height, y0 + factor);
                for (int y = y0; y < y1; ++y) {
                    if constexpr (Format::kDepth == 24) {
                        // A block's part of a 24-bit row is 3 x factor bytes in a row: sum them as they lie.
                        const std::uint8_t* row = image.Row(y);
                        const std::ptrdiff_t blockBytes = 3 * static_cast<std::ptrdiff_t>(factor);
                        const std::ptrdiff_t rowBytes = 3 * static_cast<std::ptrdiff_t>(width);
                        for (int rx = 0; rx < reduced.width; ++rx) {
                            const std::ptrdiff_t begin = rx * blockBytes;
                            const std::ptrdiff_t end = std::min(rowBytes, begin + blockBytes);
                            std::uint32_t sum = 0;
                            for (std::ptrdiff_t k = begin; k < end; ++k) {
                                sum += row[k];
                            }
                            blockSums[static_cast<std::size_t>(rx)] += sum;
                        }
                        continue;
                    }
                    RowChannelSums<Format>(image.Row(y), width, sums, indexSums);
                    // x is not reset between blocks: each one starts where the last ended.
                    for (int rx = 0, x = 0; rx < reduced.width; ++rx) {
                        const int xEnd = std::min(width, x + factor);
                        std::uint32_t sum = 0;
                        for (; x < xEnd; ++x) {
                            sum += sums[static_cast<std::size_t>(x)];
                        }
                        blockSums[static_cast<std::size_t>(rx)] += sum;
                    }
                }
                std::uint8_t* out = reduced.levels.data() +
                                    static_cast<std::size_t>(ry) * static_cast<std::size_t>(reduced.width);
                for (int rx = 0; rx < reduced.width; ++rx) {
                    // A block at the right edge may be narrower: with width 10 and factor 3, block
                    // 3 has min(10, 12) - 9 = 1 column, so over three rows count is 9.
                    const int columns = std::min(width, (rx + 1) * factor) - rx * factor;
                    const auto count = static_cast<std::uint32_t>(std::max(1, 3 * columns * (y1 - y0)));
                    // Adding half of count rounds to the nearest level: a sum of 1150 over 9 gives
                    // 1154 / 9 = 128.
                    out[rx] = static_cast<std::uint8_t>(
                        (blockSums[static_cast<std::size_t>(rx)] + count / 2) / count);
                }
            }
        });
    };
    // One reduced row reads up to factor picture rows, so its cost is width * factor pixels.
    ForRowBands(reduced.height, static_cast<std::int64_t>(width) * factor, reduceRows);
    return reduced;
}

}  // namespace bowmeter
