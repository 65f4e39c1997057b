/*
 * Checks the conversions between picture rows and file rows by comparing them with slow versions
 * written out one pixel or byte at a time. The parameterised tests run PictureToFile and
 * FileToPicture over pairs of file layout and picture depth, on random rows of every width up to
 * the maximum and on ranges that begin inside a row. The last two tests call the kernels from
 * PixelKernelVersions directly, first the swaps and then the same conversions of a difference.
 * Random generators have fixed seeds, so a failing width and range fail again on the next run.
 */
#include "imagefiles/pixels/pixel_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/color.h"
#include "core/working_image.h"

namespace bowmeter {
namespace {

// At 33 pixels a 1-bit row takes 5 bytes with a single pixel in the last, and a 3-byte row takes
// 99 bytes, so the widths up to here leave many different tails after a block-wise loop.
constexpr int kMaxWidth = 33;

// The first pixels a range starts from: each bit position of a packed byte, and one past a SIMD step.
constexpr int kBegins[] = {0, 1, 2, 3, 5, 7, 8, 9};

// Builds the test names, which must be unique within a suite and hold only characters that
// GoogleTest accepts, so a new layout needs its own case here.
std::string LayoutName(FileLayout layout) {
    switch (layout) {
        case FileLayout::kIndex1:
            return "Index1";
        case FileLayout::kIndex2:
            return "Index2";
        case FileLayout::kIndex4:
            return "Index4";
        case FileLayout::kIndex8:
            return "Index8";
        case FileLayout::kRgb8:
            return "Rgb8";
        case FileLayout::kBgr8:
            return "Bgr8";
        case FileLayout::kRgba8:
            return "Rgba8";
    }
    return "?";
}

// One row of `width` pixels whose every byte, padding and the unused bits of packed bytes included, is
// random, with a random colour table for indices.
void MakeRandomPicture(WorkingImage& picture, int width, int depth, bool alpha, std::mt19937& random) {
    // ASSERT_TRUE can only be used in a function that returns void, which is why the picture is
    // filled through a reference and not returned.
    ASSERT_TRUE(picture.Create(width, 1, depth, alpha));
    std::uint8_t* row = picture.Row(0);
    // The picture is one row high, so RowBytes() covers all of its pixel memory, padding included.
    for (std::int64_t i = 0; i < picture.RowBytes(); ++i) {
        row[i] = static_cast<std::uint8_t>(random());
    }
    if (depth <= 8) {
        // One entry for each possible index: 2, 16 or 256 for depths 1, 4 and 8. Random indices
        // therefore always find a colour.
        std::vector<RgbQuad> entries(std::size_t{1} << depth);
        for (RgbQuad& entry : entries) {
            entry = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                     static_cast<std::uint8_t>(random()), 0};
        }
        picture.SetColorTable(0, static_cast<int>(entries.size()), entries.data());
    }
}

// Pixels [begin, end) of the picture in the layout, one pixel at a time from the picture's own read.
std::vector<std::uint8_t> PlainPictureToFile(const WorkingImage& picture, int begin, int end,
                                             FileLayout layout) {
    std::vector<std::uint8_t> out;
    const int bits = FileBitsPerPixel(layout);
    if (bits <= 8) {
        // Whole bytes, as the picture holds them.
        const std::uint8_t* row = picture.Row(0);
        // Rounds the start down and the end up to whole bytes, so neighbouring pixels in a shared
        // byte come along. At 4 bits, pixel 3 alone gives 12 / 8 = 1 up to (16 + 7) / 8 = 2, which
        // is byte 1 with pixels 2 and 3.
        for (int byte = begin * bits / 8; byte < (end * bits + 7) / 8; ++byte) {
            out.push_back(row[byte]);
        }
        return out;
    }
    for (int x = begin; x < end; ++x) {
        const ColorRef color = picture.GetPixel(x, 0);
        // The fourth byte of a 32-bit pixel is read from the row itself, whether or not the
        // picture was created with alpha; other depths count as opaque, 255.
        const std::uint8_t top = picture.Depth() == 32 ? picture.Row(0)[4 * x + 3] : std::uint8_t{255};
        switch (layout) {
            case FileLayout::kRgb8:
                out.insert(out.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
                break;
            case FileLayout::kBgr8:
                out.insert(out.end(), {BlueOf(color), GreenOf(color), RedOf(color)});
                break;
            // Only kRgba8 gets here, since the index layouts have returned above.
            default:
                out.insert(out.end(), {RedOf(color), GreenOf(color), BlueOf(color), top});
                break;
        }
    }
    return out;
}

// One pairing of a file layout with a source picture; `depth` and `alpha` go straight to
// WorkingImage::Create.
struct ToFileCase {
    FileLayout layout;
    int depth;
    bool alpha;
};

class PictureToFileLayouts : public ::testing::TestWithParam<ToFileCase> {};

// Every width from 1 to 33 and every start, against the plain per-pixel reading; the output buffer's
// bytes past the range stay as they were.
TEST_P(PictureToFileLayouts, MatchThePlainPerPixelVersion) {
    const ToFileCase& c = GetParam();
    // The seed depends only on the case, so each case sees the same rows on every run, whichever
    // other cases run.
    std::mt19937 random(c.depth * 11 + static_cast<int>(c.layout));
    for (int width = 1; width <= kMaxWidth; ++width) {
        WorkingImage picture;
        MakeRandomPicture(picture, width, c.depth, c.alpha, random);
        for (const int begin : kBegins) {
            // A single pixel, and everything from `begin` to the end of the row.
            for (const int end : {begin + 1, width}) {
                // Drops starts that lie outside a narrow row; a begin of 8 in a row of 5 pixels
                // has no range to convert.
                if (begin >= width || end > width) {
                    continue;
                }
                const std::vector<std::uint8_t> expected = PlainPictureToFile(picture, begin, end, c.layout);
                // The 16 extra bytes hold a marker value and give an overrun somewhere to land, so
                // it shows up in the check below and not as damaged memory.
                std::vector<std::uint8_t> out(expected.size() + 16, 0xA5);
                // The output starts with the first byte of the range, not at the place `begin`
                // would have in a full file row.
                PictureToFile(picture, 0, begin, end, c.layout, out.data());
                ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + expected.size()), expected)
                    << "width " << width << ", pixels " << begin << " to " << end;
                ASSERT_EQ(out[expected.size()], 0xA5) << "width " << width << ": wrote past the range";
            }
        }
    }
}

// Index layouts are paired with the picture depth of the same bit count, because
// PlainPictureToFile copies their bytes unchanged; the colour layouts are read through GetPixel
// and so can start from other depths.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureToFileLayouts,
    ::testing::Values(ToFileCase{FileLayout::kIndex1, 1, false}, ToFileCase{FileLayout::kIndex4, 4, false},
                      ToFileCase{FileLayout::kIndex8, 8, false}, ToFileCase{FileLayout::kRgb8, 1, false},
                      ToFileCase{FileLayout::kRgb8, 4, false}, ToFileCase{FileLayout::kRgb8, 8, false},
                      ToFileCase{FileLayout::kRgb8, 16, false}, ToFileCase{FileLayout::kRgb8, 24, false},
                      ToFileCase{FileLayout::kRgb8, 32, false}, ToFileCase{FileLayout::kBgr8, 1, false},
                      ToFileCase{FileLayout::kBgr8, 4, false}, ToFileCase{FileLayout::kBgr8, 8, false},
                      ToFileCase{FileLayout::kBgr8, 16, false}, ToFileCase{FileLayout::kBgr8, 24, false},
                      ToFileCase{FileLayout::kBgr8, 32, false}, ToFileCase{FileLayout::kRgba8, 8, false},
                      ToFileCase{FileLayout::kRgba8, 16, false}, ToFileCase{FileLayout::kRgba8, 24, false},
                      ToFileCase{FileLayout::kRgba8, 32, false}, ToFileCase{FileLayout::kRgba8, 32, true}),
    [](const auto& info) {
        // Gives names such as Rgba8From32WithAlpha. Without the suffix the two 32-bit kRgba8 cases
        // would share a name, which GoogleTest rejects.
        return LayoutName(info.param.layout) + "From" + std::to_string(info.param.depth) +
               (info.param.alpha ? "WithAlpha" : "");
    });

// The plain per-pixel version: file pixels [begin, end) from a file row that starts at pixel 0 into `row`.
void PlainFileToPicture(FileLayout layout, const std::vector<std::uint8_t>& file, int begin, int end,
                        std::vector<std::uint8_t>& row, int depth) {
    const int bits = FileBitsPerPixel(layout);
    // Equal bit counts need no conversion, so whole bytes are copied, neighbours in shared bytes
    // included. kIndex2 goes on to the loop because its picture has 4 bits a pixel.
    if (bits <= 8 && bits == depth) {
        for (int byte = begin * bits / 8; byte < (end * bits + 7) / 8; ++byte) {
            row[static_cast<std::size_t>(byte)] = file[static_cast<std::size_t>(byte)];
        }
        return;
    }
    for (int x = begin; x < end; ++x) {
        const auto i = static_cast<std::size_t>(x);
        if (layout == FileLayout::kIndex2) {
            // The leftmost pixel sits in the top bits of a byte. Pixel 5 is in file byte 1,
            // shifted down by 6 - 2 * 1 = 4, and goes to the low half of row byte 2.
            const int index = (file[i / 4] >> (6 - 2 * (x % 4))) & 3;
            const int shift = x % 2 == 0 ? 4 : 0;
            // Clears just this pixel's half of the byte before setting it, so the other pixel in
            // the byte survives.
            row[i / 2] = static_cast<std::uint8_t>((row[i / 2] & ~(0xF << shift)) | (index << shift));
        } else {
            const std::size_t n = static_cast<std::size_t>(bits) / 8;
            for (std::size_t k = 0; k < n; ++k) {
                row[n * i + k] = file[n * i + k];
            }
            // Picture rows hold blue first, so kBgr8 is a straight copy while the RGB orders
            // exchange their first and third bytes. A fourth byte is carried over as it is.
            if (layout != FileLayout::kBgr8) {
                std::swap(row[n * i], row[n * i + 2]);
            }
        }
    }
    // A widened range that ends on the high half of a byte leaves the low half zero, as at a row's end.
    if (layout == FileLayout::kIndex2 && end % 2 == 1) {
        // With an end of 5, pixel 4 fills the high half of byte 2 and the low half is cleared,
        // even if the row goes on with pixel 5. The function under test has to do the same to
        // match.
        row[static_cast<std::size_t>(end) / 2] &= 0xF0;
    }
}

// One pairing of a file layout with the depth of the picture row it is read into.
struct ToPictureCase {
    FileLayout layout;
    int depth;
};

class FileToPictureLayouts : public ::testing::TestWithParam<ToPictureCase> {};

// Every width from 1 to 33 and every start, against the plain per-pixel version, into a row of random
// bytes (the bytes outside the range stay as they were); the byte-sized layouts also in place.
TEST_P(FileToPictureLayouts, MatchThePlainPerPixelVersion) {
    const ToPictureCase& c = GetParam();
    const int bits = FileBitsPerPixel(c.layout);
    std::mt19937 random(c.depth * 13 + static_cast<int>(c.layout));
    for (int width = 1; width <= kMaxWidth; ++width) {
        // The packed size rounded up to whole bytes, plus 16 spare ones; 33 pixels of 2 bits need
        // (66 + 7) / 8 = 9.
        std::vector<std::uint8_t> file((static_cast<std::size_t>(width) * bits + 7) / 8 + 16);
        // Four bytes a pixel is enough for the deepest case, so one size serves every layout.
        std::vector<std::uint8_t> before(static_cast<std::size_t>(width) * 4 + 16);
        for (auto& byte : file) {
            byte = static_cast<std::uint8_t>(random());
        }
        for (auto& byte : before) {
            byte = static_cast<std::uint8_t>(random());
        }
        for (const int begin : kBegins) {
            for (const int end : {begin + 1, width}) {
                if (begin >= width || end > width) {
                    continue;
                }
                std::vector<std::uint8_t> expected = before;
                PlainFileToPicture(c.layout, file, begin, end, expected, c.depth);
                std::vector<std::uint8_t> row = before;
                // FileToPicture takes a pointer to the byte that holds pixel `begin`, while the
                // plain version takes the whole file row. For 2-bit pixels and a begin of 5 that
                // is byte 1, and the pixel's place inside it still has to come from `begin`.
                const std::size_t first = static_cast<std::size_t>(begin) * bits / 8;
                FileToPicture(c.layout, file.data() + first, begin, end, row.data(), c.depth);
                // Compares the whole buffer, so a stray write before the range, after it or into
                // the spare bytes fails too.
                ASSERT_EQ(row, expected) << "width " << width << ", pixels " << begin << " to " << end;
                // Here a pixel takes as many bytes in the file as in the picture, so source and
                // target line up when both are the same buffer.
                if (bits >= 24) {
                    std::vector<std::uint8_t> inPlace = file;
                    inPlace.resize(before.size());
                    // Copied after the resize, so that both buffers have the same length for the
                    // comparison.
                    std::vector<std::uint8_t> inPlaceExpected = inPlace;
                    // Must run before the call below, which overwrites the `inPlace` bytes that
                    // serve as the source here.
                    PlainFileToPicture(c.layout, inPlace, begin, end, inPlaceExpected, c.depth);
                    FileToPicture(c.layout, inPlace.data() + first, begin, end, inPlace.data(), c.depth);
                    ASSERT_EQ(inPlace, inPlaceExpected)
                        << "in place, width " << width << ", pixels " << begin << " to " << end;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FileToPictureLayouts,
    ::testing::Values(ToPictureCase{FileLayout::kIndex1, 1}, ToPictureCase{FileLayout::kIndex2, 4},
                      ToPictureCase{FileLayout::kIndex4, 4}, ToPictureCase{FileLayout::kIndex8, 8},
                      ToPictureCase{FileLayout::kRgb8, 24}, ToPictureCase{FileLayout::kBgr8, 24},
                      ToPictureCase{FileLayout::kRgba8, 32}),
    [](const auto& info) { return LayoutName(info.param.layout) + "To" + std::to_string(info.param.depth); });

// Each kernel version this processor runs (the SIMD ones and the plain one beside them) against a plain
// per-pixel rule, at every width from 1 to 33, into a fresh row and in place.
TEST(PixelKernelVersions, MatchThePlainPerPixelRule) {
    std::mt19937 random(5);
    // The version's name goes into the failure text, since the same widths are repeated for each
    // version.
    for (const PixelKernels& kernels : PixelKernelVersions()) {
        for (int width = 1; width <= kMaxWidth; ++width) {
            const auto pixels = static_cast<std::size_t>(width);
            // Sized for the 4-byte kernels; the 3-byte ones read only the first 3 * width bytes of
            // the same data.
            std::vector<std::uint8_t> from(4 * pixels);
            for (auto& byte : from) {
                byte = static_cast<std::uint8_t>(random());
            }
            std::vector<std::uint8_t> swapped3(3 * pixels);
            std::vector<std::uint8_t> swapped4(4 * pixels);
            std::vector<std::uint8_t> rgb(3 * pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                swapped3[3 * i] = from[3 * i + 2];
                swapped3[3 * i + 1] = from[3 * i + 1];
                swapped3[3 * i + 2] = from[3 * i];
                swapped4[4 * i] = from[4 * i + 2];
                swapped4[4 * i + 1] = from[4 * i + 1];
                swapped4[4 * i + 2] = from[4 * i];
                swapped4[4 * i + 3] = from[4 * i + 3];
                // Drops the fourth byte and reverses the other three: 10, 20, 30, 40 becomes 30,
                // 20, 10.
                rgb[3 * i] = from[4 * i + 2];
                rgb[3 * i + 1] = from[4 * i + 1];
                rgb[3 * i + 2] = from[4 * i];
            }
            const std::string where = std::string(kernels.name) + ", width " + std::to_string(width);
            std::vector<std::uint8_t> out(4 * pixels);
            kernels.swap3(from.data(), out.data(), width);
            // `out` has room for four bytes a pixel, so only the part that swap3 is meant to fill
            // is compared.
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3 * width), swapped3) << where;
            kernels.swap4(from.data(), out.data(), width);
            EXPECT_EQ(out, swapped4) << where;
            // Exactly three bytes a pixel, with no room for a kernel that stores a fourth byte
            // after the last one.
            std::vector<std::uint8_t> packed(3 * pixels);
            kernels.bgrxToRgb(from.data(), packed.data(), width);
            EXPECT_EQ(packed, rgb) << where;
            std::vector<std::uint8_t> inPlace(from.begin(), from.begin() + 3 * width);
            kernels.swap3(inPlace.data(), inPlace.data(), width);
            EXPECT_EQ(inPlace, swapped3) << where << ", in place";
            // Refills the buffer with unswapped data and lengthens it from three to four bytes a
            // pixel.
            inPlace = from;
            kernels.swap4(inPlace.data(), inPlace.data(), width);
            EXPECT_EQ(inPlace, swapped4) << where << ", in place";
        }
    }
}

// The difference kernels of each version against the plain per-pixel rule: the conversion of a - b, byte
// by byte modulo 256, at every width from 1 to 33.
TEST(PixelKernelVersions, DifferencesMatchThePlainPerPixelRule) {
    std::mt19937 random(6);
    for (const PixelKernels& kernels : PixelKernelVersions()) {
        for (int width = 1; width <= kMaxWidth; ++width) {
            const auto pixels = static_cast<std::size_t>(width);
            std::vector<std::uint8_t> a(4 * pixels);
            std::vector<std::uint8_t> b(4 * pixels);
            for (std::size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<std::uint8_t>(random());
                b[i] = static_cast<std::uint8_t>(random());
            }
            // The subtraction is done in int and cut back to a byte, so 3 - 5 gives -2 and then
            // 254.
            const auto minus = [&](std::size_t i) { return static_cast<std::uint8_t>(a[i] - b[i]); };
            std::vector<std::uint8_t> swapped3(3 * pixels);
            std::vector<std::uint8_t> swapped4(4 * pixels);
            std::vector<std::uint8_t> rgb(3 * pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                // Both inputs are read at the source position and the difference lands in the
                // swapped one, so output byte 0 is a[2] - b[2].
                swapped3[3 * i] = minus(3 * i + 2);
                swapped3[3 * i + 1] = minus(3 * i + 1);
                swapped3[3 * i + 2] = minus(3 * i);
                swapped4[4 * i] = minus(4 * i + 2);
                swapped4[4 * i + 1] = minus(4 * i + 1);
                swapped4[4 * i + 2] = minus(4 * i);
                swapped4[4 * i + 3] = minus(4 * i + 3);
                rgb[3 * i] = minus(4 * i + 2);
                rgb[3 * i + 1] = minus(4 * i + 1);
                rgb[3 * i + 2] = minus(4 * i);
            }
            const std::string where = std::string(kernels.name) + ", width " + std::to_string(width);
            std::vector<std::uint8_t> out3(3 * pixels);
            kernels.swap3Difference(a.data(), b.data(), out3.data(), width);
            EXPECT_EQ(out3, swapped3) << where;
            std::vector<std::uint8_t> out4(4 * pixels);
            kernels.swap4Difference(a.data(), b.data(), out4.data(), width);
            EXPECT_EQ(out4, swapped4) << where;
            // Reuses `out3`, whose swap3Difference result has been checked by now; this kernel
            // reads four bytes a pixel but also writes three.
            kernels.bgrxToRgbDifference(a.data(), b.data(), out3.data(), width);
            EXPECT_EQ(out3, rgb) << where;
        }
    }
}

}  // namespace
}  // namespace bowmeter
