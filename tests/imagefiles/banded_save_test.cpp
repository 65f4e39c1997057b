// Save in bands on several threads: the file is one standard zlib stream that libspng, the fast load path
// and zlib itself read back to the same pixels as a file written on one thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "imagefiles/image_files.h"
#include "imagefiles/png/png_decoder.h"
#include "imagefiles/png/png_encoder.h"
#include "tests/imagefiles/test_support.h"
#include "tests/support/drawn_picture.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::FirstDifference;
using testing::ReadFile;
using testing::TemporaryFolder;

// Rows of different kinds, so that each band's first row differs from the one before it and a band
// filtered against the wrong row above shows: noise, flat runs, and stripes.
void DrawBandedPattern(WorkingImage& image) {
    testing::DrawPixels(image, [](int x, int y, std::uint32_t noise) {
        return y % 3 == 0   ? noise
               : y % 3 == 1 ? 0xFFFFFFFFU
                            : static_cast<std::uint32_t>(x / 4 + y) * 0x01030507U;
    });
}

Bytes Encode(const WorkingImage& picture, const std::filesystem::path& path, const PngFiltering& filtering,
             const PngBanding& banding) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    const CodecOutcome outcome = EncodePngFile(picture, fd, filtering, banding);
    ::close(fd);
    EXPECT_TRUE(outcome.Ok()) << outcome.reason;
    return ReadFile(path);
}

struct ImageData {
    int idatChunks = 0;
    Bytes stream;  // the IDAT chunks' data joined
};

ImageData JoinImageData(const Bytes& png) {
    ImageData data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                                   (std::size_t{png[at + 2]} << 8) | png[at + 3];
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
            ++data.idatChunks;
            data.stream.insert(data.stream.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    return data;
}

// zlib's inflate of the whole stream, which checks the Adler-32; empty when zlib refuses it.
Bytes Inflate(const Bytes& stream, std::size_t expectedBytes) {
    Bytes out(expectedBytes + 1);
    auto length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
        return {};
    }
    out.resize(length);
    return out;
}

struct BandCase {
    int depth;
    bool alpha;
    PngFiltering filtering;
};

class BandedSave : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandedSave, ReadsBackAsOnOneThread) {
    const BandCase c = GetParam();
    TemporaryFolder folder;
    // An odd width, so that packed rows end in a part-filled byte.
    WorkingImage original;
    ASSERT_TRUE(original.Create(67, 301, c.depth, c.alpha));
    DrawBandedPattern(original);

    const std::size_t rowBytes =
        c.depth <= 8 ? (67 * static_cast<std::size_t>(c.depth) + 7) / 8 : 67 * std::size_t{c.alpha ? 4U : 3U};
    const std::size_t filteredBytes = 301 * (rowBytes + 1);
    const Bytes single =
        Encode(original, folder / "single.png", c.filtering, PngBanding{1, kDefaultBandBytes});
    // Bands of ten rows, more bands than threads, so that the slots for waiting bands are reused.
    const Bytes banded =
        Encode(original, folder / "banded.png", c.filtering, PngBanding{4, 10 * (rowBytes + 1)});

    // The same bands made in pieces of three rows (and one), each piece with the rows before it as history.
    const Bytes pieced = Encode(original, folder / "pieced.png", c.filtering,
                                PngBanding{4, 10 * (rowBytes + 1), 3 * (rowBytes + 1)});

    const ImageData singleData = JoinImageData(single);
    const ImageData bandedData = JoinImageData(banded);
    EXPECT_GE(bandedData.idatChunks, 31);  // one chunk a band at least
    const Bytes singleRows = Inflate(singleData.stream, filteredBytes);
    const Bytes bandedRows = Inflate(bandedData.stream, filteredBytes);
    ASSERT_EQ(bandedRows.size(), filteredBytes);
    EXPECT_TRUE(bandedRows == singleRows);
    const Bytes piecedRows = Inflate(JoinImageData(pieced).stream, filteredBytes);
    EXPECT_TRUE(piecedRows == singleRows);
    EXPECT_NE(pieced, banded) << "the pieces are compressed each on its own";

    WorkingImage viaSpng;
    const CodecOutcome decoded = DecodePngWithSpng(banded, viaSpng, CodecSettings{});
    ASSERT_TRUE(decoded.Ok()) << decoded.reason;
    EXPECT_EQ(FirstDifference(original, viaSpng), "");
    for (const char* name : {"banded.png", "pieced.png"}) {
        WorkingImage loaded;
        const FileResult result = LoadImageFile(loaded, folder / name);
        ASSERT_TRUE(result.Ok()) << result.Message();
        EXPECT_EQ(FirstDifference(original, loaded), "") << name;
    }
}

// A filter measured for each band serves all of the band's pieces: the rows filtered in pieces are the
// rows filtered in whole bands.
TEST(BandedSave, PiecesOfABandTakeItsMeasuredFilter) {
    TemporaryFolder folder;
    WorkingImage original;
    ASSERT_TRUE(original.Create(67, 301, 24));
    // Black and white at random, as Grey makes a noisy picture: dense with short matches.
    testing::DrawPixels(
        original, [](int, int, std::uint32_t noise) { return (noise & 1) != 0 ? 0xFFFFFFFFU : 0xFF000000U; });
    const std::size_t rowBytes = 67 * 3;
    const PngFiltering measured{PngRowFilter::kSub, true};
    const Bytes banded =
        Encode(original, folder / "banded.png", measured, PngBanding{4, 40 * (rowBytes + 1)});
    const Bytes pieced = Encode(original, folder / "pieced.png", measured,
                                PngBanding{4, 40 * (rowBytes + 1), 7 * (rowBytes + 1)});
    // Every band's sample is dense: its pieces are the dense ones.
    const Bytes densePieces =
        Encode(original, folder / "dense.png", measured,
               PngBanding{4, 40 * (rowBytes + 1), 20 * (rowBytes + 1), 7 * (rowBytes + 1)});
    const Bytes halves = Encode(original, folder / "halves.png", measured,
                                PngBanding{4, 40 * (rowBytes + 1), 20 * (rowBytes + 1), 20 * (rowBytes + 1)});
    const std::size_t filteredBytes = 301 * (rowBytes + 1);
    const Bytes bandedRows = Inflate(JoinImageData(banded).stream, filteredBytes);
    ASSERT_EQ(bandedRows.size(), filteredBytes);
    EXPECT_TRUE(Inflate(JoinImageData(pieced).stream, filteredBytes) == bandedRows);
    EXPECT_TRUE(Inflate(JoinImageData(densePieces).stream, filteredBytes) == bandedRows);
    EXPECT_TRUE(Inflate(JoinImageData(halves).stream, filteredBytes) == bandedRows);
    EXPECT_EQ(densePieces, pieced) << "dense bands in pieces of 7 rows whatever the others' pieces";
    EXPECT_NE(densePieces, halves);
}

constexpr PngFiltering kFlat{PngRowFilter::kSub, false};
constexpr PngFiltering kPhoto{PngRowFilter::kUp, false};
constexpr PngFiltering kIndexed{PngRowFilter::kNone, false};

INSTANTIATE_TEST_SUITE_P(EveryDepth, BandedSave,
                         ::testing::Values(BandCase{1, false, kIndexed}, BandCase{4, false, kIndexed},
                                           BandCase{8, false, kIndexed}, BandCase{8, false, kPhoto},
                                           BandCase{16, false, kPhoto}, BandCase{24, false, kFlat},
                                           BandCase{24, false, kPhoto}, BandCase{32, false, kFlat},
                                           BandCase{32, true, kFlat}, BandCase{32, true, kPhoto}),
                         [](const ::testing::TestParamInfo<BandCase>& info) {
                             const BandCase& c = info.param;
                             return "Depth" + std::to_string(c.depth) + (c.alpha ? "Alpha" : "") +
                                    (c.filtering.filter == PngRowFilter::kUp    ? "Up"
                                     : c.filtering.filter == PngRowFilter::kSub ? "Sub"
                                                                                : "None");
                         });

TEST(BandedSave, FailingWriteStopsTheThreads) {
    // Over 1 MiB of noise, so that writes fail while bands are still being compressed.
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(1000, 1200, 24));
    DrawBandedPattern(picture);
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const CodecOutcome outcome = EncodePngFile(picture, fd, kPhoto, PngBanding{4, 20000});
    ::close(fd);
    EXPECT_EQ(outcome.Code(), kEFail);
    EXPECT_EQ(outcome.reason.rfind("cannot write: ", 0), 0U) << outcome.reason;
}

}  // namespace
}  // namespace bowmeter
