// The vector versions of Save's row filters against the plain one, on every length up to a few vector
// widths, so that every tail length and the bytes just past the end are covered; and the rows filtered
// straight from the picture against the rows converted first and filtered after.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/png/png_rows.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/support/drawn_picture.h"

namespace bowmeter {
namespace {

using testing::Bytes;

TEST(PngRows, EverySubtractionAgreesWithThePlainOne) {
    const std::vector<SubtractRowsFunction> versions = SubtractRowsVersions();
    const Bytes a = testing::RandomBytes(200, 12);
    const Bytes b = testing::RandomBytes(200, 13);
    for (std::size_t bytes = 0; bytes <= 150; ++bytes) {
        Bytes expected(bytes + 1, 0xEE);
        versions[0](a.data(), b.data(), expected.data(), bytes);
        for (std::size_t v = 1; v < versions.size(); ++v) {
            Bytes out(bytes + 1, 0xEE);
            versions[v](a.data(), b.data(), out.data(), bytes);
            EXPECT_EQ(out, expected) << "version " << v << ", " << bytes << " bytes";
            // Overlapping inputs, as the Sub filter gives them: the row against itself one pixel back.
            versions[v](a.data() + 3, a.data(), out.data(), bytes);
            Bytes overlapped(bytes + 1, 0xEE);
            versions[0](a.data() + 3, a.data(), overlapped.data(), bytes);
            EXPECT_EQ(out, overlapped) << "version " << v << ", " << bytes << " bytes, overlapping";
        }
    }
    Bytes difference(1);
    versions[0](a.data(), b.data(), difference.data(), 1);
    EXPECT_EQ(difference[0], static_cast<std::uint8_t>(a[0] - b[0]));
}

// Every filter on every row of 24-bit, 32-bit and 32-bit-with-alpha pictures of every width from 1 to 33
// pixels (past the vector steps of 5, 10 and 4 pixels), noise in every byte including the top one.
TEST(PngRows, RowsFilteredFromThePictureAreThoseOfTheConvertedRows) {
    struct Kind {
        int depth;
        bool alpha;
    };
    for (const Kind kind : {Kind{24, false}, Kind{32, false}, Kind{32, true}}) {
        for (int width = 1; width <= 33; ++width) {
            WorkingImage picture;
            ASSERT_TRUE(picture.Create(width, 3, kind.depth, kind.alpha));
            testing::DrawPixels(picture, [](int, int, std::uint32_t noise) { return noise; });
            ASSERT_TRUE(FiltersPictureRows(picture));
            const PngLayout layout = PngLayoutOf(picture);
            Bytes above(layout.rowBytes, 0);
            Bytes row(layout.rowBytes);
            for (int y = 0; y < picture.Height(); ++y) {
                ConvertRowForPng(picture, y, row.data());
                for (const PngRowFilter filter :
                     {PngRowFilter::kNone, PngRowFilter::kSub, PngRowFilter::kUp}) {
                    Bytes expected(layout.rowBytes + 1);
                    FilterPngRow(filter, row.data(), above.data(), layout.rowBytes, layout.bytesPerPixel,
                                 expected.data());
                    Bytes direct(layout.rowBytes + 1);
                    FilterPictureRow(filter, picture, y, layout, direct.data());
                    EXPECT_EQ(direct, expected)
                        << "depth " << kind.depth << (kind.alpha ? " with alpha" : "") << ", width " << width
                        << ", row " << y << ", filter " << static_cast<int>(filter);
                }
                above = row;
            }
        }
    }
    WorkingImage indexed;
    ASSERT_TRUE(indexed.Create(4, 1, 8));
    EXPECT_FALSE(FiltersPictureRows(indexed));
}

}  // namespace
}  // namespace bowmeter
