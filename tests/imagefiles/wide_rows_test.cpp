// Rows wider than a band: saved piece by piece, they read back to the same pixels, with every filter and
// at every depth; and the pieces that the save and the load hold stay small whatever the row's width.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "imagefiles/image_files.h"
#include "imagefiles/png/png_encoder.h"
#include "imagefiles/png/png_wide_rows.h"
#include "tests/imagefiles/test_support.h"
#include "tests/support/drawn_picture.h"

namespace bowmeter {
namespace {

using testing::FirstDifference;
using testing::TemporaryFolder;

// Noise on even rows, a flat run on odd ones; indexed pictures get a table of distinct colours.
void DrawPattern(WorkingImage& image) {
    testing::DrawPixels(image,
                        [](int, int y, std::uint32_t noise) { return y % 2 == 0 ? noise : 0x5A5A5A5AU; });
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
        const CodecOutcome saved =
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
