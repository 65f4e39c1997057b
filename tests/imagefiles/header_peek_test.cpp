// Peeking at a file's header: what it declares, read from its first bytes without decoding it.

#include "imagefiles/image_files.h"
#include "imagefiles/image_header_peek.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/imagefiles/test_support.h"
#include "tests/support/drawn_picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

using testing::AppendChunk;
using testing::Bytes;
using testing::IhdrData;
using testing::PngSignature;

Bytes HeaderOnly(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType) {
    Bytes png = PngSignature();
    AppendChunk(png, "IHDR", IhdrData(width, height, bitDepth, colorType));
    return png;  // nothing after the header: the peek reads no further
}

TEST(HeaderPeek, ThePngHeaderDeclaresThePixelMemoryAtItsLargestDepth) {
    const testing::TemporaryFolder folder;
    const struct {
        const char* shows;
        Bytes file;
        std::uint64_t pixelBytes;
    } cases[] = {
        {"RGB, 24 or 32 bits with tRNS", HeaderOnly(1000, 500, 8, 2), 1000 * 4 * 500},
        {"RGBA", HeaderOnly(3, 2, 8, 6), 3 * 4 * 2},
        {"8-bit grey, 8 or 32 bits", HeaderOnly(65535, 65535, 8, 0), std::uint64_t{65535} * 4 * 65535},
        {"1-bit palette, rows of whole words", HeaderOnly(33, 10, 1, 3), 8 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        testing::WriteFile(folder / "1.png", c.file);
        const auto peeked = PeekImageFile(folder / "1.png");
        ASSERT_TRUE(peeked.has_value());
        EXPECT_EQ(peeked->fileBytes, c.file.size());
        ASSERT_TRUE(peeked->picture.has_value());
        EXPECT_EQ(peeked->picture->pixelBytes, c.pixelBytes);
    }
}

// Every format that declares its size: a picture saved by the program's own encoders declares the size it
// was saved at, and at least the pixel memory that loading it takes.
TEST(HeaderPeek, EachFormatDeclaresTheSizeItWasSavedAt) {
    const testing::TemporaryFolder folder;
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(123, 45, 24));
    for (const char* name : {"p.png", "p.jpg", "p.bmp", "p.gif", "p.webp", "p.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SaveImageFile(picture, folder / name).Ok());
        const auto peeked = PeekImageFile(folder / name);
        ASSERT_TRUE(peeked.has_value());
        ASSERT_TRUE(peeked->picture.has_value());
        EXPECT_EQ(peeked->picture->width, 123U);
        EXPECT_EQ(peeked->picture->height, 45U);
        WorkingImage loaded;
        ASSERT_TRUE(LoadImageFile(loaded, folder / name).Ok());
        EXPECT_GE(peeked->picture->pixelBytes, static_cast<std::uint64_t>(loaded.RowBytes()) * 45);
    }
}

// A file whose header lies past the first kHeaderPeekBytes is planned by what the header says, read on in
// the file, not at the size limit: a TIFF file's first directory, which the encoder writes after the
// strips; a JPEG file's frame header behind two metadata segments of 60000 bytes each.
TEST(HeaderPeek, HeadersPastThePeekArePlannedByTheirRealSize) {
    const testing::TemporaryFolder folder;
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(300, 400, 24));
    testing::DrawPixels(picture, [](int, int, std::uint32_t noise) { return noise; });
    ASSERT_TRUE(SaveImageFile(picture, folder / "noise.tif").Ok());
    ASSERT_TRUE(SaveImageFile(picture, folder / "plain.jpg").Ok());
    Bytes jpeg = testing::ReadFile(folder / "plain.jpg");
    Bytes metadata;
    for (int segment = 0; segment < 2; ++segment) {
        constexpr std::size_t kLength = 60000;
        metadata.insert(metadata.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(kLength >> 8),
                                         static_cast<std::uint8_t>(kLength & 0xFF)});
        metadata.resize(metadata.size() + kLength - 2, 'x');
    }
    jpeg.insert(jpeg.begin() + 2, metadata.begin(), metadata.end());
    testing::WriteFile(folder / "metadata.jpg", jpeg);
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, folder / "metadata.jpg").Ok()) << "still a valid file";

    const struct {
        const char* shows;
        const char* name;
        std::uint64_t pixelBytes;
    } cases[] = {
        {"TIFF, its directory after 360000 bytes of strips", "noise.tif", 300 * 3 * 400},
        {"JPEG, its frame header after 120000 bytes of metadata", "metadata.jpg", 300 * 3 * 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto peeked = PeekImageFile(folder / c.name);
        ASSERT_TRUE(peeked.has_value());
        EXPECT_GT(peeked->fileBytes, kHeaderPeekBytes);
        ASSERT_TRUE(peeked->picture.has_value());
        EXPECT_EQ(peeked->picture->width, 300U);
        EXPECT_EQ(peeked->picture->height, 400U);
        EXPECT_EQ(peeked->picture->pixelBytes, c.pixelBytes);
        EXPECT_LT(peeked->loadWorkingBytes, peeked->fileBytes + (std::uint64_t{8} << 20))
            << "the file and some buffers, not the limit";
    }
}

TEST(HeaderPeek, FilesThatDeclareNothing) {
    const testing::TemporaryFolder folder;
    testing::WriteFile(folder / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    const auto text = PeekImageFile(folder / "text.png");
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->picture.has_value()) << "no codec reads it";

    Bytes damaged = HeaderOnly(100, 100, 8, 2);
    damaged[20] ^= 1;  // the header's CRC no longer matches
    testing::WriteFile(folder / "damaged.png", damaged);
    EXPECT_FALSE(PeekImageFile(folder / "damaged.png")->picture.has_value());

    EXPECT_FALSE(PeekImageFile(folder / "missing.png").has_value());
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    EXPECT_FALSE(PeekImageFile(folder / "fifo.png").has_value()) << "a pipe is not read from";
}

}  // namespace
}  // namespace bowmeter
