// BMP files beyond the suite: headers that claim more than the limit, files cut short at every part, and
// what the writer puts in its headers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "imagefiles/pixels/byte_order.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

// Checks that bytes the loader must refuse are turned down with a fitting reason, and that saved
// pictures come out with the expected header fields and pixel bytes. The refusal tests share a
// fixture that loads a good picture first, then loads altered bytes from a temporary file into
// that same picture and compares it with the hash taken before. The altered bytes are built by
// hand, cut from suite files, or made by saving a picture and patching the result. The save tests
// need no fixture: they write small pictures and read the fields back at fixed offsets.
const std::filesystem::path kSuite = BOWMETER_BMPSUITE_DIR;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Failed loads go into image_, which already holds a picture, so a loader that clears or resizes
// its target before it has accepted the file is caught.
class BmpLoadFailure : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test compares against an
    // empty before_.
    void SetUp() override {
        ASSERT_TRUE(LoadImageFile(image_, kSuite / "g/pal4.bmp").Ok());
        before_ = testing::PictureSha256(image_, false);
    }
    // Depth and width are checked beside the hash so that a failure also shows whether the shape
    // of the picture changed or just its pixels.
    void ExpectPictureKept() const {
        EXPECT_EQ(image_.Depth(), 4);
        EXPECT_EQ(image_.Width(), 127);
        EXPECT_EQ(testing::PictureSha256(image_, false), before_);
    }
    // The name ends in .png although the tests pass BMP data, so the BMP reasons they expect come
    // only from a loader that goes by content. One path serves all calls, so each load replaces
    // the file of the one before.
    FileResult LoadBytes(const Bytes& bytes) {
        const std::filesystem::path path = folder_ / "1.png";
        WriteFile(path, bytes);
        return LoadImageFile(image_, path);
    }

    TemporaryFolder folder_;
    WorkingImage image_;
    std::string before_;
};

// A file header and an info header of `infoSize` bytes and nothing else.
Bytes HeaderOnly(std::uint32_t infoSize, std::uint32_t width, std::uint32_t height, int bits,
                 std::uint32_t compression) {
    // 14 bytes of file header, the info header and 16 zero bytes: 70 bytes in all for an infoSize
    // of 40.
    Bytes file(14 + infoSize + 16, 0);
    file[0] = 'B';
    file[1] = 'M';
    StoreLittleEndian32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
    // The pixel offset equals the file size, so the pixels would begin just where the file ends
    // and not one row is there.
    StoreLittleEndian32(file.data() + 10, static_cast<std::uint32_t>(file.size()));
    std::uint8_t* info = file.data() + 14;
    StoreLittleEndian32(info, infoSize);
    // The 12-byte header has 16-bit sizes and no compression field, so `compression` is ignored
    // and a width or height above 65535 would lose its high bits.
    if (infoSize == 12) {
        StoreLittleEndian16(info + 4, static_cast<std::uint16_t>(width));
        StoreLittleEndian16(info + 6, static_cast<std::uint16_t>(height));
        StoreLittleEndian16(info + 8, 1);
        StoreLittleEndian16(info + 10, static_cast<std::uint16_t>(bits));
        return file;
    }
    StoreLittleEndian32(info + 4, width);
    StoreLittleEndian32(info + 8, height);
    StoreLittleEndian16(info + 12, 1);
    StoreLittleEndian16(info + 14, static_cast<std::uint16_t>(bits));
    StoreLittleEndian32(info + 16, compression);
    // The four masks fill bytes 40 to 55 of the info header, so 56 is the smallest size that holds
    // them all.
    if (infoSize >= 56) {
        // 4-4-4-4 masks: a 16-bit file with alpha, which becomes 32 bits.
        StoreLittleEndian32(info + 40, 0x0F00);
        StoreLittleEndian32(info + 44, 0x00F0);
        StoreLittleEndian32(info + 48, 0x000F);
        StoreLittleEndian32(info + 52, 0xF000);
    }
    return file;
}

TEST_F(BmpLoadFailure, HugeHeadersAreTooLargeBeforeAnyAllocation) {
    // The files hold no rows, so "too large" can be the answer only if the limit is checked before
    // the data is looked for. A negative height means top-down and must be reported as 100000. At
    // 16 bits 40000 x 30000 would need 2.2 GiB; the expected 4.5 GiB shows that the size is worked
    // out for the 32 bits held in memory.
    const struct {
        const char* shows;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"24-bit, 28 GiB", HeaderOnly(40, 100000, 100000, 24, 0), "too large: 100000 x 100000 pixels need "},
        {"top-down", HeaderOnly(40, 100000, static_cast<std::uint32_t>(-100000), 8, 0),
         "too large: 100000 x 100000 pixels need "},
        {"16-bit with alpha, held as 32 bits", HeaderOnly(124, 40000, 30000, 16, 3),
         "too large: 40000 x 30000 pixels need 4.5 GiB"},
        {"OS/2 1.x, 65535 x 65535", HeaderOnly(12, 65535, 65535, 24, 0), "too large: 65535 x 65535 pixels"},
    };
    for (const auto& c : cases) {
        const FileResult result = LoadBytes(c.file);
        EXPECT_EQ(result.code, kEFail) << c.shows;
        EXPECT_TRUE(StartsWith(result.reason, c.reason)) << c.shows << ": " << result.reason;
        ExpectPictureKept();
    }
}

TEST_F(BmpLoadFailure, FilesCutShortAreDamaged) {
    for (const char* name : {"g/pal8.bmp", "g/rgb24.bmp", "g/pal8rle.bmp", "g/pal4rle.bmp", "g/rgb16-565.bmp",
                             "g/pal8os2.bmp", "g/pal8v5.bmp"}) {
        const Bytes whole = ReadFile(kSuite / name);
        const std::uint32_t pixels = LoadLittleEndian32(whole.data() + 10);
        // The cuts fall inside the file header (1, 13), inside the info header's size field (17),
        // at byte 30, which is past a 12-byte info header but inside a 40-byte one, on both sides
        // of the pixel offset, halfway through the pixel data and one byte before the end.
        for (const std::size_t length :
             {std::size_t{1}, std::size_t{13}, std::size_t{17}, std::size_t{30}, std::size_t{pixels - 1},
              std::size_t{pixels + 1}, (pixels + whole.size()) / 2, whole.size() - 1}) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const FileResult result = LoadBytes(cut);
            EXPECT_EQ(result.code, kEFail) << name << " cut to " << length;
            EXPECT_FALSE(result.reason.empty());
            ExpectPictureKept();
            // Without the sizes in the header, the rows or the codes themselves must show the cut.
            if (length > 54) {
                // Bytes 2 to 5 are the file size. The length check above leaves room for 14 + 40
                // header bytes, so both fields cleared here lie within the cut file.
                std::fill_n(cut.begin() + 2, 4, 0);
                // Only headers of 40 bytes or more have the image size at byte 34; after a 12-byte
                // header that place belongs to the colour table, which must stay as it is.
                if (LoadLittleEndian32(cut.data() + 14) >= 40) {
                    std::fill_n(cut.begin() + 34, 4, 0);
                }
                const FileResult unsized = LoadBytes(cut);
                EXPECT_TRUE(StartsWith(unsized.reason, "damaged: "))
                    << name << " cut to " << length << ": " << unsized.reason;
                ExpectPictureKept();
            }
        }
    }
}

TEST_F(BmpLoadFailure, TextThatStartsWithBmIsNoPicture) {
    const std::string text = "BMW and other cars\n";
    const FileResult result = LoadBytes(Bytes(text.begin(), text.end()));
    EXPECT_EQ(result.code, kEFail);
    // Two matching letters are not enough to call the text a broken BMP, so the reason must not
    // say "damaged".
    EXPECT_FALSE(StartsWith(result.reason, "damaged")) << result.reason;
    ExpectPictureKept();
}

// Files of 16 MiB and more go from the file straight into the picture where the rows need no conversion;
// the rest still through memory. Both must give the same pictures and the same refusals.
TEST_F(BmpLoadFailure, LargeFilesLoadStraightFromTheFileAsFromMemory) {
    const struct {
        int depth;
        bool alpha;
    } cases[] = {{24, false}, {8, false}, {32, true}, {16, false}};
    for (const auto& c : cases) {
        WorkingImage original;
        // Just over 16 MiB of rows of 2401 pixels.
        const std::int64_t rowBytes = *WorkingImage::RowBytesFor(2401, c.depth);
        // At 24 bits a row takes 7204 bytes, so 16777216 / 7204 + 2 gives 2330 rows or 16785320
        // bytes. The second extra row matters for the cut below: one row less still leaves
        // 16778116 bytes, above 16 MiB, so the shortened file is also treated as large.
        ASSERT_TRUE(original.Create(2401, static_cast<int>((std::int64_t{16} << 20) / rowBytes + 2), c.depth,
                                    c.alpha));
        for (int y = 0; y < original.Height(); ++y) {
            std::uint8_t* row = original.Row(y);
            for (std::int64_t i = 0; i < original.RowBytes(); ++i) {
                // The value changes with column and row, so shifted or swapped rows show up. For
                // 16 bits, 0x7F keeps bit 15 of each word clear, as a 5-5-5 word has no colour
                // there.
                row[i] = static_cast<std::uint8_t>((i * 7 + y * 13) & (c.depth == 16 ? 0x7F : 0xFF));
            }
        }
        const std::filesystem::path path = folder_ / "large.bmp";
        ASSERT_TRUE(SaveImageFile(original, path).Ok());
        const Bytes whole = ReadFile(path);
        // A smaller file would go through memory and leave the direct path untested.
        ASSERT_GE(whole.size(), std::size_t{16} << 20) << c.depth;
        WorkingImage loaded;
        const FileResult result = LoadImageFile(loaded, path);
        ASSERT_TRUE(result.Ok()) << result.Message();
        EXPECT_EQ(loaded.Depth(), c.depth);
        EXPECT_EQ(loaded.HasAlpha(), c.alpha);
        EXPECT_TRUE(testing::SamePixels(original, loaded)) << c.depth;

        // Cut short by a row: refused, the picture loaded before kept.
        WriteFile(path, Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(original.RowBytes())));
        const FileResult cut = LoadImageFile(image_, path);
        EXPECT_TRUE(StartsWith(cut.reason, "damaged: ")) << c.depth << ": " << cut.reason;
        ExpectPictureKept();
    }
}

TEST_F(BmpLoadFailure, LargeFileWithAnIndexPastItsColourTableIsRefused) {
    WorkingImage original;
    // Rows of 4099 pixels are padded to 4100 bytes, which makes 16805900 bytes and puts the file
    // above 16 MiB.
    ASSERT_TRUE(original.Create(4099, 4099, 8));
    std::vector<RgbQuad> table(256);
    original.SetColorTable(0, 256, table.data());
    // The last pixel of the bottom row, which a bottom-up file stores first.
    original.Row(4098)[4098] = 200;
    const std::filesystem::path path = folder_ / "large.bmp";
    ASSERT_TRUE(SaveImageFile(original, path).Ok());
    Bytes file = ReadFile(path);
    // Byte 32 of the info header counts the colours used. With 100 entries the valid indexes are 0
    // to 99, so the 200 set above is out of range.
    StoreLittleEndian32(file.data() + 14 + 32,
                        100);  // a table of 100 entries, the pixels left where they are
    WriteFile(path, file);
    const FileResult result = LoadImageFile(image_, path);
    EXPECT_EQ(result.reason, "damaged: colour index 200 past the colour table's 100 entries");
    ExpectPictureKept();
}

// What the writer puts in the headers: BI_RGB with a 40-byte header for every picture without alpha, a
// V5 header with an alpha mask for one with alpha.
TEST(BmpSave, HeadersSayWhatThePictureHolds) {
    const struct {
        int depth;
        bool alpha;
        std::uint32_t infoSize;
        std::uint32_t compression;
        std::uint32_t colors;
    } cases[] = {
        {1, false, 40, 0, 2},  {4, false, 40, 0, 16}, {8, false, 40, 0, 256}, {16, false, 40, 0, 0},
        {24, false, 40, 0, 0}, {32, false, 40, 0, 0}, {32, true, 124, 3, 0},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        WorkingImage picture;
        ASSERT_TRUE(picture.Create(9, 5, c.depth, c.alpha));
        // Rows lie bottom-up in memory, so Row(4) is the lowest address and five rows from there
        // cover the whole picture; starting at Row(0) would run past its end.
        std::fill_n(picture.Row(4), picture.RowBytes() * 5, std::uint8_t{0xA5});
        ASSERT_TRUE(SaveImageFile(picture, folder / "2.bmp").Ok());
        const Bytes file = ReadFile(folder / "2.bmp");
        const std::uint8_t* info = file.data() + 14;
        EXPECT_EQ(LoadLittleEndian32(file.data() + 2), file.size()) << c.depth;
        EXPECT_EQ(LoadLittleEndian32(info), c.infoSize) << c.depth;
        EXPECT_EQ(static_cast<std::int32_t>(LoadLittleEndian32(info + 8)), 5) << "bottom-up";
        EXPECT_EQ(LoadLittleEndian16(info + 14), c.depth);
        EXPECT_EQ(LoadLittleEndian32(info + 16), c.compression) << c.depth;
        EXPECT_EQ(LoadLittleEndian32(info + 32), c.colors) << c.depth;
        const std::uint32_t pixels = LoadLittleEndian32(file.data() + 10);
        // Nothing may follow the rows. At 24 bits, 9 pixels take 27 bytes padded to 28, so the
        // file ends 140 bytes after the pixel offset. This also guards the reads of file[pixels +
        // 3] below.
        ASSERT_EQ(file.size(), pixels + static_cast<std::size_t>(picture.RowBytes()) * 5);
        if (c.alpha) {
            EXPECT_EQ(LoadLittleEndian32(info + 52), 0xFF000000U) << "alpha mask";
            EXPECT_EQ(file[pixels + 3], 0xA5) << "alpha written as it is";
        } else if (c.depth == 32) {
            EXPECT_EQ(file[pixels + 3], 0) << "the fourth byte of BI_RGB is written as 0";
        }
    }
}

TEST(BmpSave, ItsExtensionsChooseTheBmpEncoder) {
    // Case does not matter, and only the extension of the last path component counts, so a folder
    // named like a PNG changes nothing.
    for (const char* name : {"2.bmp", "2.BMP", "2.dib", "2.Rle", "folder.png/2.bmp"}) {
        const ImageCodec* encoder = FindEncoderForPath(name);
        ASSERT_NE(encoder, nullptr) << name;
        EXPECT_EQ(encoder->formatName, "BMP") << name;
    }
    EXPECT_EQ(FindEncoderForPath("2.png")->formatName, "PNG");
    EXPECT_EQ(FindEncoderForPath("2.bmp.png")->formatName, "PNG");
}

}  // namespace
}  // namespace bowmeter
