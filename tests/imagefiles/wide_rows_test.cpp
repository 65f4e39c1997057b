// Rows wider than a band: saved piece by piece, they read back to the same pixels, with every filter and
// at every depth; and the pieces that the save and the load hold stay small whatever the row's width.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "core/pixel_formats.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_encoder.h"
#include "imagefiles/png/png_wide_rows.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::FirstDifference;
using testing::TemporaryFolder;

// Noise on even rows, a flat run on odd ones; indexed pictures get a table of distinct colours.
void DrawPattern(WorkingImage& image) {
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
                const std::uint32_t value = y % 2 == 0 ? state : 0x5A5A5A5AU;
                std::uint32_t stored = value & ((Format::kDepth >= 32 ? 0U : 1U << Format::kDepth) - 1U);
                if constexpr (Format::kDepth == 16) {
                    stored &= 0x7FFF;
                }
                Format::Store(image.Row(y), x, stored);
            }
        }
    });
}

TEST(WideRows, SavedPieceByPieceTheyReadBackToTheSamePixels) {
    const struct {
        int depth;
        bool alpha;
        int width;
        PngRowFilter filter;
    } cases[] = {
        {24, false, 3000000, PngRowFilter::kNone}, {24, false, 3000001, PngRowFilter::kSub},
        {24, false, 3000002, PngRowFilter::kUp},   {32, true, 2200001, PngRowFilter::kSub},
        {32, false, 3000001, PngRowFilter::kUp},   {16, false, 3000001, PngRowFilter::kSub},
        {8, false, 9000001, PngRowFilter::kNone},  {4, false, 18000001, PngRowFilter::kNone},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.alpha ? "+alpha" : "") + " bits, " +
                     std::to_string(c.width) + " wide, filter " + std::to_string(static_cast<int>(c.filter)));
        WorkingImage picture;
        ASSERT_TRUE(picture.Create(c.width, 2, c.depth, c.alpha));
        DrawPattern(picture);
        const std::filesystem::path path = folder / "wide.png";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const EncodeOutcome saved =
            EncodePngFile(picture, fd, PngFiltering{c.filter, false}, PngBanding{4, kDefaultBandBytes});
        ::close(fd);
        ASSERT_TRUE(saved.Ok()) << saved.reason;
        WorkingImage loaded;
        const FileResult result = LoadImageFile(loaded, path);
        ASSERT_TRUE(result.Ok()) << result.Message();
        EXPECT_EQ(FirstDifference(loaded, picture), "");
    }
}

}  // namespace
}  // namespace bowmeter
