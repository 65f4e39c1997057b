// Peeking at a file's header: what it declares, read from its first bytes without decoding it.

#include "imagefiles/image_files.h"
#include "imagefiles/image_header_peek.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/imagefiles/test_support.h"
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
    for (const char* name : {"p.png", "p.jpg", "p.bmp", "p.gif", "p.webp"}) {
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
