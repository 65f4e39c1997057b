// A file of kStraightFromFileBytes or more is decoded straight from the file (PNG on both of its paths and
// JPEG a piece at a time, TIFF a strip or tile at a time): what comes of it (the picture, or the failure and
// its reason) is what comes of the same bytes in memory. The pictures are incompressible samples, so that the
// files are large with a small picture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "imagefiles/image_codec.h"
#include "imagefiles/image_files.h"
#include "imagefiles/image_header_peek.h"
#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/webp/webp_decoder.h"
#include "plumbing/piece_reader.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/imagefiles/test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/picture_compare.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

using testing::Bytes;

// 3000 x 2400 RGB of random samples: 21.6 MB of rows, which no deflate makes smaller.
testing::FilteredPngSpec LargeSpec(int idatPieces) {
    testing::FilteredPngSpec spec;
    spec.width = 3000;
    spec.height = 2400;
    spec.colorType = 2;
    spec.samples = testing::RandomBytes(std::size_t{3000} * 2400 * 3, 7);
    spec.filterOfRow = [](int) { return 0; };
    spec.idatPieces = idatPieces;
    return spec;
}

// Text past what the fast path accepts (1 MiB) and past the metadata chunks that are read: libspng's path
// decodes the file, skipping the chunks past the first 64.
testing::FilteredPngSpec ManyTextsSpec() {
    testing::FilteredPngSpec spec = LargeSpec(3);
    for (int i = 0; i < 70; ++i) {
        Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        text.resize(i < 2 ? 600000 : 100, static_cast<std::uint8_t>('a' + i % 26));
        spec.extraChunks.emplace_back("tEXt", std::move(text));
    }
    return spec;
}

std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The byte `at` of the n-th IDAT chunk's data flipped: its CRC is wrong.
Bytes WithFlippedIdatByte(Bytes png, int chunk, std::size_t at) {
    std::size_t offset = 8;
    for (int seen = 0;; offset += 12 + LoadBigEndian32(png.data() + offset)) {
        if (std::string_view(reinterpret_cast<const char*>(png.data() + offset + 4), 4) == "IDAT" &&
            seen++ == chunk) {
            png[offset + 8 + at] ^= 0x40;
            return png;
        }
    }
}

// Loads `file` from `path` (where it is written), and from the same file as standard input, which is
// read into memory whole and judged by its start as a named file was before: the same result (but for the
// name), the same picture.
void ExpectTheSameAsFromMemory(const Bytes& file, const std::filesystem::path& path) {
    ASSERT_GE(file.size(), kStraightFromFileBytes) << "large enough to be read straight";
    testing::WriteFile(path, file);
    WorkingImage fromMemory;
    FileResult inMemory;
    {
        const int kept = ::dup(STDIN_FILENO);
        const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(kept, 0);
        ASSERT_GE(input, 0);
        ASSERT_EQ(::dup2(input, STDIN_FILENO), STDIN_FILENO);
        ::close(input);
        inMemory = LoadImageFromStandardInput(fromMemory);
        ASSERT_EQ(::dup2(kept, STDIN_FILENO), STDIN_FILENO);
        ::close(kept);
    }
    WorkingImage fromFile;
    const FileResult straight = LoadImageFile(fromFile, path);
    EXPECT_EQ(straight.reason, inMemory.reason);
    EXPECT_EQ(straight.kind, inMemory.kind);
    EXPECT_EQ(testing::FirstDifference(fromFile, fromMemory), "");
}

// The load plan of a file read straight holds no copy of it: the reader's piece and the decoder's buffers.
void ExpectPlannedWithoutItsCopy(const std::filesystem::path& path) {
    const std::optional<PeekedFile> peeked = PeekImageFile(path, 1);
    ASSERT_TRUE(peeked.has_value());
    ASSERT_GE(peeked->fileBytes, kStraightFromFileBytes);
    EXPECT_LT(peeked->loadWorkingBytes, std::uint64_t{10} << 20) << "a file of " << peeked->fileBytes;
}

TEST(StraightFromFile, PngLoadsAsTheSameBytesInMemoryDo) {
    const Bytes oneChunk = testing::MakeFilteredPng(LargeSpec(1));
    const Bytes manyChunks = testing::MakeFilteredPng(LargeSpec(997));
    const struct {
        const char* shows;
        Bytes file;
        const char* fastPath;  // what the fast path makes of the file read in pieces
    } cases[] = {
        {"one IDAT chunk of 21.6 MB, read in pieces", oneChunk, "decoded"},
        {"997 IDAT chunks, many in each piece", manyChunks, "decoded"},
        {"libspng's path: 1.2 MB of text in 70 chunks, 6 of them skipped",
         testing::MakeFilteredPng(ManyTextsSpec()), "chunks: too much metadata"},
        {"a wrong CRC in the first chunk", WithFlippedIdatByte(oneChunk, 0, 5000000), "chunks: bad CRC"},
        {"a wrong CRC in the last of many chunks", WithFlippedIdatByte(manyChunks, 996, 3),
         "chunks: bad CRC"},
        {"cut short inside the image data", Bytes(oneChunk.begin(), oneChunk.begin() + 17000000),
         "chunks: chunk past the end"},
    };
    const testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto path = folder / "large.png";
        ExpectTheSameAsFromMemory(c.file, path);

        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PieceReader reader(fd, c.file.size());
        WorkingImage fast;
        EXPECT_EQ(DescribeFastDecodeResult(TryFastDecode(reader, fast, CodecSettings{})), c.fastPath);
        ::close(fd);
    }
    testing::WriteFile(folder / "saved.png", oneChunk);
    ExpectPlannedWithoutItsCopy(folder / "saved.png");
}

// TIFF files as Save writes them (Deflate strips with the predictor) and uncompressed with separate
// planes, whole and cut short: decoded by handles that each read their strips from the file.
TEST(StraightFromFile, TiffLoadsAsTheSameBytesInMemoryDo) {
    const testing::TemporaryFolder folder;
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(3000, 2400, 24));
    const Bytes noise = testing::RandomBytes(std::size_t{3000} * 2400 * 3, 11);
    for (int y = 0; y < picture.Height(); ++y) {
        std::memcpy(picture.Row(y), noise.data() + std::size_t{3000} * 3 * static_cast<std::size_t>(y),
                    std::size_t{3000} * 3);
    }
    ASSERT_TRUE(SaveImageFile(picture, folder / "saved.tif").Ok());
    const Bytes saved = testing::ReadFile(folder / "saved.tif");
    // The second strip's zlib header and first bytes overwritten: libtiff's inflating fails there.
    Bytes damagedStrip = saved;
    {
        TIFF* tiff = TIFFOpen((folder / "saved.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        ASSERT_GT(TIFFNumberOfStrips(tiff), 2U);
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, 1);
        TIFFClose(tiff);
        std::fill_n(damagedStrip.begin() + static_cast<std::ptrdiff_t>(offset), 16, 0xFF);
    }
    const struct {
        const char* shows;
        Bytes file;
    } cases[] = {
        {"Deflate strips, as Save writes them", saved},
        {"cut short inside the strips, the directory behind them gone",
         Bytes(saved.begin(), saved.begin() + 17000000)},
        {"a strip that cannot be inflated", damagedStrip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        ExpectTheSameAsFromMemory(c.file, folder / "large.tif");
    }
    ExpectPlannedWithoutItsCopy(folder / "saved.tif");
}

// JPEG files as Save writes them, of noise, which takes about two bytes a pixel at quality 90: whole, cut
// short inside the scan and with a scan's bytes overwritten.
TEST(StraightFromFile, JpegLoadsAsTheSameBytesInMemoryDo) {
    const testing::TemporaryFolder folder;
    WorkingImage picture;
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    ASSERT_TRUE(picture.Create(kWidth, kHeight, 24));
    const Bytes noise = testing::RandomBytes(std::size_t{kWidth} * kHeight * 3, 13);
    for (int y = 0; y < kHeight; ++y) {
        std::memcpy(picture.Row(y), noise.data() + std::size_t{kWidth} * 3 * static_cast<std::size_t>(y),
                    std::size_t{kWidth} * 3);
    }
    ASSERT_TRUE(SaveImageFile(picture, folder / "saved.jpg").Ok());
    const Bytes saved = testing::ReadFile(folder / "saved.jpg");
    Bytes overwritten = saved;
    std::fill_n(overwritten.begin() + static_cast<std::ptrdiff_t>(saved.size() / 2), 4096, 0xFF);
    const struct {
        const char* shows;
        Bytes file;
    } cases[] = {
        {"as Save writes it", saved},
        {"cut short inside the scan", Bytes(saved.begin(), saved.end() - 1000000)},
        {"4096 bytes of the scan overwritten", overwritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        ExpectTheSameAsFromMemory(c.file, folder / "large.jpg");
    }
    ExpectPlannedWithoutItsCopy(folder / "saved.jpg");
}

// A lossy WebP file of noise at quality 100, about a byte a pixel, whole and cut short: decoded by libwebp's
// incremental decoder a piece at a time, or, cut short, read whole after all for the reason.
TEST(StraightFromFile, LossyWebPLoadsAsTheSameBytesInMemoryDo) {
    const testing::TemporaryFolder folder;
    constexpr int kWidth = 4500;
    constexpr int kHeight = 4000;
    const Bytes noise = testing::RandomBytes(std::size_t{kWidth} * kHeight * 3, 17);
    // The fastest method: the file is what matters, not how well it is compressed.
    WebPConfig config;
    ASSERT_NE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 100), 0);
    config.method = 2;
    WebPPicture source;
    ASSERT_NE(WebPPictureInit(&source), 0);
    source.width = kWidth;
    source.height = kHeight;
    ASSERT_NE(WebPPictureImportBGR(&source, noise.data(), kWidth * 3), 0);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    source.writer = WebPMemoryWrite;
    source.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &source) != 0;
    const int error = source.error_code;
    WebPPictureFree(&source);
    const Bytes saved(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    ASSERT_TRUE(encoded) << "libwebp error " << error;
    const struct {
        const char* shows;
        Bytes file;
        bool decodedStraight;  // else read whole after all, for the reason
    } cases[] = {
        {"as libwebp writes it", saved, true},
        {"cut short inside the data", Bytes(saved.begin(), saved.end() - 1000000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto path = folder / "large.webp";
        ExpectTheSameAsFromMemory(c.file, path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        WorkingImage picture;
        EXPECT_EQ(DecodeWebPFromFile(fd, c.file.size(), picture, CodecSettings{}).has_value(),
                  c.decodedStraight);
        ::close(fd);
    }
    testing::WriteFile(folder / "saved.webp", saved);
    ExpectPlannedWithoutItsCopy(folder / "saved.webp");
}

}  // namespace
}  // namespace bowmeter
