// Hostile PNG files: headers that declare far more than the file's data can fill, floods of metadata
// chunks, sizes at the edge of the arithmetic. Each is refused with its true reason before memory is given
// to it, or, where it is a valid file, loads; the memory a refusal costs is measured in a child process.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "imagefiles/image_files.h"
#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/png/png_decoder.h"
#include "tests/imagefiles/child_process.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::AppendChunk;
using testing::Bytes;
using testing::FirstDifference;
using testing::IhdrData;
using testing::PngSignature;
using testing::RunInChild;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

Bytes Compress(const Bytes& raw, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

struct PngParts {
    PngParts(Bytes header, Bytes data, bool end = true)
        : ihdr(std::move(header)), idat(std::move(data)), withEnd(end) {}
    Bytes ihdr;
    Bytes idat;
    bool withEnd;
    std::vector<std::pair<std::string, Bytes>> before;  // chunks between IHDR and IDAT
};

Bytes BuildPng(const PngParts& parts) {
    Bytes png = PngSignature();
    AppendChunk(png, "IHDR", parts.ihdr);
    for (const auto& [type, data] : parts.before) {
        AppendChunk(png, type, data);
    }
    AppendChunk(png, "IDAT", parts.idat);
    if (parts.withEnd) {
        AppendChunk(png, "IEND", {});
    }
    return png;
}

std::string DecodeWith(bool fastPath, const Bytes& png) {
    WorkingImage image;
    if (fastPath) {
        return TryFastDecode(png, image, CodecSettings{}).Decoded() ? "decoded" : "declined";
    }
    const CodecOutcome outcome = DecodePngWithSpng(png, image, CodecSettings{});
    return outcome.Ok() ? "decoded" : outcome.reason;
}

// Each file declares a picture of about 4 GB, within the size limit, and holds a thousand bytes' worth of
// image data. Neither path may give memory to the picture.
TEST(HostilePng, ImageDataThatCannotFillTheRowsIsRefusedBeforeAnyMemoryIsGiven) {
    const Bytes thousandZeros = Compress(Bytes(1000, 0));
    const struct {
        const char* shows;
        PngParts parts;
        const char* reason;
    } cases[] = {
        {"8-bit grey", {IhdrData(65535, 65535, 8, 0), thousandZeros}, "damaged: IDAT stream too short"},
        {"8-bit RGB", {IhdrData(37000, 37000, 8, 2), thousandZeros}, "damaged: IDAT stream too short"},
        {"interlaced grey",
         {IhdrData(65535, 65535, 8, 0, 1), thousandZeros},
         "damaged: IDAT stream too short"},
        {"16-bit grey", {IhdrData(32000, 32000, 16, 0), thousandZeros}, "damaged: IDAT stream too short"},
        {"no IEND after the data",
         {IhdrData(65535, 65535, 8, 0), thousandZeros, false},
         "damaged: the file ends too early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const Bytes png = BuildPng(c.parts);
        for (const bool fastPath : {true, false}) {
            SCOPED_TRACE(fastPath ? "fast path" : "libspng path");
            const testing::ChildOutcome outcome = RunInChild([&] { return DecodeWith(fastPath, png); });
            ASSERT_TRUE(outcome.ended);
            EXPECT_EQ(outcome.text, fastPath ? "declined" : c.reason);
            EXPECT_LT(outcome.residentGrowth, 32 * kMiB);
        }
    }
    // The file of the first case is 74 bytes; through Load, it gets the libspng path's reason.
    const Bytes smallest = BuildPng({IhdrData(65535, 65535, 8, 0), thousandZeros});
    EXPECT_EQ(smallest.size(), 74U);
    WorkingImage image;
    EXPECT_EQ(LoadImageFromMemory(image, smallest, "bomb.png").reason, "damaged: IDAT stream too short");
}

// The densest data zlib writes (one colour throughout, at its highest level) inflates to about 1000 times
// its size: such files must still load in both paths, so the bound leaves room above that.
TEST(HostilePng, TheDensestImageDataStillLoads) {
    for (const int interlace : {0, 1}) {
        SCOPED_TRACE(interlace == 0 ? "fast path" : "libspng path (interlaced)");
        constexpr std::uint32_t kSide = 4096;
        Bytes raw;
        if (interlace == 0) {
            raw.assign(std::size_t{kSide} * (kSide + 1), 0);
        } else {
            // The Adam7 passes of an all-zero picture: every row of every pass is a filter byte and zeros.
            for (const auto& [columns, rows] :
                 std::vector<std::pair<std::size_t, std::size_t>>{{512, 512},
                                                                  {512, 512},
                                                                  {1024, 512},
                                                                  {1024, 1024},
                                                                  {2048, 1024},
                                                                  {2048, 2048},
                                                                  {4096, 2048}}) {
                raw.insert(raw.end(), (columns + 1) * rows, 0);
            }
        }
        const Bytes idat = Compress(raw);
        EXPECT_GT(raw.size() / idat.size(), 900U) << "zlib's densest output";
        const Bytes png = BuildPng({IhdrData(kSide, kSide, 8, 0, interlace), idat});
        WorkingImage image;
        const FileResult loaded = LoadImageFromMemory(image, png, "dense.png");
        EXPECT_TRUE(loaded.Ok()) << loaded.Message();
        EXPECT_EQ(image.Width(), static_cast<int>(kSide));
    }
}

// Thousands of text chunks are valid, and no picture reads them: both paths skip those past a limit.
TEST(HostilePng, ThousandsOfTextChunksAreSkippedAndThePictureLoads) {
    for (const auto& [bitDepth, path] : {std::pair{8, "fast path"}, std::pair{16, "libspng path"}}) {
        SCOPED_TRACE(path);
        const std::size_t rowBytes = 1 + 16 * static_cast<std::size_t>(bitDepth) / 8;
        Bytes raw;
        for (std::size_t y = 0; y < 16; ++y) {
            raw.push_back(0);
            for (std::size_t i = 1; i < rowBytes; ++i) {
                raw.push_back(static_cast<std::uint8_t>(y * 16 + i));
            }
        }
        PngParts parts{IhdrData(16, 16, bitDepth, 0), Compress(raw)};
        WorkingImage plain;
        ASSERT_TRUE(LoadImageFromMemory(plain, BuildPng(parts), "plain.png").Ok());
        for (int i = 0; i < 5000; ++i) {
            const std::string text = "Comment" + std::string(1, '\0') + "note " + std::to_string(i);
            parts.before.emplace_back("tEXt", Bytes(text.begin(), text.end()));
        }
        const Bytes png = BuildPng(parts);
        if (bitDepth == 8) {
            WorkingImage fast;
            EXPECT_EQ(DescribeFastDecodeResult(TryFastDecode(png, fast, CodecSettings{})), "decoded");
        }
        WorkingImage image;
        const FileResult loaded = LoadImageFromMemory(image, png, "texts.png");
        ASSERT_TRUE(loaded.Ok()) << loaded.Message();
        EXPECT_EQ(FirstDifference(image, plain), "");
    }
}

// A real flood of metadata memory is still refused, with what the limit was hit by.
TEST(HostilePng, MetadataThatFloodsMemoryIsRefusedWithItsReason) {
    // One zTXt chunk of a few hundred kilobytes whose text inflates to 300 MiB.
    Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes bomb = Compress(Bytes(300 * kMiB, 'a'));
    ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
    PngParts parts{IhdrData(1, 1, 8, 0), Compress(Bytes{0, 0})};
    parts.before.emplace_back("zTXt", ztxt);
    WorkingImage image;
    EXPECT_EQ(LoadImageFromMemory(image, BuildPng(parts), "text.png").reason,
              "too large: the metadata chunks exceed the memory limit");
}

TEST(HostilePng, SidesBeyondTheArithmeticAreTooLarge) {
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        int bitDepth;
        int colorType;
        int interlace;
        const char* reason;
    } cases[] = {
        {2147483647, 1, 8, 2, 0, "too large: 2147483647 x 1 pixels need 6.0 GiB, the limit is 4.0 GiB"},
        {2147483647, 1, 8, 2, 1, "too large: 2147483647 x 1 pixels need 6.0 GiB, the limit is 4.0 GiB"},
        {1, 2147483647, 16, 6, 0, "too large: 1 x 2147483647 pixels need 8.0 GiB, the limit is 4.0 GiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes png = BuildPng(
            {IhdrData(c.width, c.height, c.bitDepth, c.colorType, c.interlace), Compress(Bytes(10, 0))});
        WorkingImage image;
        EXPECT_EQ(LoadImageFromMemory(image, png, "wide.png").reason, c.reason);
    }
}

}  // namespace
}  // namespace bowmeter
