// Every file Save writes reads back to exactly the source pixels with three decoders: libspng, zlib's
// inflate with the PNG filters undone here, and the project's own loader. Pictures of every depth at the
// widths where row and vector edges fall (1, 2, 3, 15, 16, 17, 31, 33 pixels), with content the deflater
// treats differently: one colour, noise, long runs, and runs that go on across band edges; and the
// photo-like and the thresholded pictures of the benchmarks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bench/pictures/arc_picture.h"
#include "bench/pictures/photo_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/color.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_decoder.h"
#include "imagefiles/png/png_encoder.h"
#include "tests/imagefiles/test_support.h"
#include "tests/support/drawn_picture.h"

namespace bowmeter {
namespace {

using testing::AlphaAt;
using testing::Bytes;
using testing::FirstDifference;
using testing::ReadFile;
using testing::TemporaryFolder;

enum class Content : std::uint8_t { kConstant, kNoise, kLongRuns, kRunsAcrossBandEdges };

// Rows per band in the banded saves below: runs of five rows cross every band edge.
constexpr int kBandRows = 3;

void Draw(WorkingImage& image, Content content) {
    const int width = image.Width();
    testing::DrawPixels(image, [&](int x, int y, std::uint32_t noise) -> std::uint32_t {
        switch (content) {
            case Content::kConstant:
                return 0xC0FFEE11U;
            case Content::kNoise:
                return noise;
            case Content::kLongRuns:
                // Runs of 40 pixels in reading order, over row ends where the rows are narrow.
                return static_cast<std::uint32_t>((y * width + x) / 40 + 1) * 0x9E3779B9U;
            case Content::kRunsAcrossBandEdges:
                // Blocks of five equal rows, each row a run, with one odd pixel in some rows.
                return static_cast<std::uint32_t>(y / 5 + 1) * 0x01030507U ^
                       (y % 7 == 0 && x == width / 2 ? noise : 0U);
        }
        return 0;
    });
}

std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The file decoded by zlib's inflate and the filters undone here, compared with the source pixel by pixel;
// "" when they agree, else the first difference.
std::string CompareThroughZlib(const Bytes& png, const WorkingImage& original) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    Bytes palette;
    Bytes stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = BigEndian(&png[at]);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const std::uint8_t* data = &png[at + 8];
        if (type == "IHDR") {
            width = BigEndian(data);
            height = BigEndian(data + 4);
            bitDepth = data[8];
            colorType = data[9];
        } else if (type == "PLTE") {
            palette.assign(data, data + length);
        } else if (type == "IDAT") {
            stream.insert(stream.end(), data, data + length);
        }
        at += 12 + length;
    }
    const int channels = colorType == 2 ? 3 : colorType == 6 ? 4 : 1;
    const std::size_t rowBytes = (std::size_t{width} * channels * bitDepth + 7) / 8;
    const std::size_t pixelBytes = std::max<std::size_t>(1, channels * bitDepth / 8);
    Bytes raw(height * (rowBytes + 1) + 1);
    auto rawLength = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawLength, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
        return "zlib refuses the stream";
    }
    if (rawLength != height * (rowBytes + 1)) {
        return "the stream holds " + std::to_string(rawLength) + " bytes";
    }
    // The five PNG filters undone in place, rows from the top.
    Bytes zeros(rowBytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = &raw[y * (rowBytes + 1) + 1];
        const std::uint8_t* above = y > 0 ? row - (rowBytes + 1) : zeros.data();
        const int filter = row[-1];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            const int b = above[i];
            const int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
            const int p = a + b - c;
            const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                              : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                                                       : c;
            const std::array<int, 5> predictions = {0, a, b, (a + b) / 2, paeth};
            if (filter > 4) {
                return "row " + std::to_string(y) + " has filter " + std::to_string(filter);
            }
            row[i] = static_cast<std::uint8_t>(row[i] + predictions[static_cast<std::size_t>(filter)]);
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = &raw[y * (rowBytes + 1) + 1];
        for (std::uint32_t x = 0; x < width; ++x) {
            std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
            if (colorType == 3) {
                const int perByte = 8 / bitDepth;
                const int shift = 8 - bitDepth * (static_cast<int>(x) % perByte + 1);
                const std::size_t index = (row[x / perByte] >> shift) & ((1U << bitDepth) - 1U);
                if (3 * index + 2 >= palette.size()) {
                    return "index past the palette";
                }
                rgba = {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], 255};
            } else {
                for (int k = 0; k < channels; ++k) {
                    rgba[static_cast<std::size_t>(k)] = row[x * channels + k];
                }
            }
            const ColorRef expected = original.GetPixel(static_cast<int>(x), static_cast<int>(y));
            const std::uint8_t expectedAlpha =
                original.HasAlpha() ? AlphaAt(original, static_cast<int>(x), static_cast<int>(y)) : 255;
            if (rgba[0] != RedOf(expected) || rgba[1] != GreenOf(expected) || rgba[2] != BlueOf(expected) ||
                rgba[3] != expectedAlpha) {
                std::ostringstream out;
                out << "pixel (" << x << ", " << y << ") differs";
                return out.str();
            }
        }
    }
    return "";
}

struct SavedCase {
    int depth;
    bool alpha;
    int width;
    Content content;
};

class SavedFile : public ::testing::TestWithParam<SavedCase> {};

// Saves `original` as Save does (its own filter choice) with `banding` and reads the file back with the
// three decoders.
void ExpectEveryDecoderReadsBack(const WorkingImage& original, const PngBanding& banding) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder / "saved.png";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const CodecOutcome outcome = EncodePngFile(original, fd, ChooseFiltering(original), banding);
    ::close(fd);
    ASSERT_TRUE(outcome.Ok()) << outcome.reason;
    const Bytes png = ReadFile(path);

    WorkingImage viaSpng;
    const CodecOutcome decoded = DecodePngWithSpng(png, viaSpng, CodecSettings{});
    ASSERT_TRUE(decoded.Ok()) << decoded.reason;
    EXPECT_EQ(FirstDifference(original, viaSpng), "") << "libspng";
    EXPECT_EQ(CompareThroughZlib(png, original), "") << "zlib";
    WorkingImage loaded;
    const FileResult result = LoadImageFile(loaded, path);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(FirstDifference(original, loaded), "") << "own loader";
}

TEST_P(SavedFile, ReadsBackToTheSourcePixelsWithEveryDecoder) {
    const SavedCase c = GetParam();
    WorkingImage original;
    ASSERT_TRUE(original.Create(c.width, 40, c.depth, c.alpha));
    Draw(original, c.content);
    const std::size_t rowBytes = c.depth <= 8 ? (static_cast<std::size_t>(c.width) * c.depth + 7) / 8
                                              : static_cast<std::size_t>(c.width) * (c.alpha ? 4 : 3);
    {
        SCOPED_TRACE("one band");
        ExpectEveryDecoderReadsBack(original, DefaultBanding());
    }
    {
        SCOPED_TRACE("bands of three rows on four threads");
        ExpectEveryDecoderReadsBack(original, PngBanding{4, kBandRows * (rowBytes + 1)});
    }
}

TEST(SavedFile, PhotoLikePictureReadsBackWithEveryDecoder) {
    // Noise on every pixel: nearly all literals, with the matches the channels' shared noise gives; bands
    // of 64 KiB so that many band edges and histories are crossed.
    WorkingImage photo;
    ASSERT_TRUE(MakePhotoPicture(PhotoPictureSpec{601, 400, 3}, photo));
    ExpectEveryDecoderReadsBack(photo, PngBanding{4, std::size_t{64} << 10});
}

TEST(SavedFile, ThresholdedPictureReadsBackWithEveryDecoder) {
    // The arc picture after Grey and Process, as `--grey -o` saves it: rows of white that the filters make
    // runs of zeros, the black arc and the red marks; on one thread and in bands of 64 KiB on four.
    WorkingImage picture;
    ASSERT_TRUE(MakeArcPicture(ArcPictureSpec{1500, 1000, 24, false, 2}, picture));
    BinarizeImage(picture);
    MeasureArc(picture);
    {
        SCOPED_TRACE("one thread");
        ExpectEveryDecoderReadsBack(picture, DefaultBanding(1));
    }
    {
        SCOPED_TRACE("bands of 64 KiB on four threads");
        ExpectEveryDecoderReadsBack(picture, PngBanding{4, std::size_t{64} << 10});
    }
}

std::string NameOf(Content content) {
    switch (content) {
        case Content::kConstant:
            return "Constant";
        case Content::kNoise:
            return "Noise";
        case Content::kLongRuns:
            return "LongRuns";
        case Content::kRunsAcrossBandEdges:
            break;
    }
    return "RunsAcrossBandEdges";
}

std::vector<SavedCase> SavedCases() {
    std::vector<SavedCase> cases;
    const std::array<std::pair<int, bool>, 7> depths = {
        {{1, false}, {4, false}, {8, false}, {16, false}, {24, false}, {32, false}, {32, true}}};
    for (const auto& [depth, alpha] : depths) {
        for (const int width : {1, 2, 3, 15, 16, 17, 31, 33}) {
            for (const Content content :
                 {Content::kConstant, Content::kNoise, Content::kLongRuns, Content::kRunsAcrossBandEdges}) {
                cases.push_back({depth, alpha, width, content});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EdgeWidths, SavedFile, ::testing::ValuesIn(SavedCases()),
                         [](const ::testing::TestParamInfo<SavedCase>& info) {
                             const SavedCase& c = info.param;
                             return "Depth" + std::to_string(c.depth) + (c.alpha ? "Alpha" : "") + "_Width" +
                                    std::to_string(c.width) + "_" + NameOf(c.content);
                         });

}  // namespace
}  // namespace bowmeter
