// Loads that fail: each gives a reason a person understands and leaves the picture that was there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::AppendChunk;
using testing::Bytes;
using testing::Crc32;
using testing::FindChunk;
using testing::IhdrData;
using testing::PictureSha256;
using testing::PngSignature;
using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

// Loads that must fail are run against a picture that is already in memory, and the tests check
// both the reason given and that this picture is untouched. All but the last test use one fixture:
// it loads a picture and records its hash, the test body provokes a failure on the same
// WorkingImage, and the hash is compared afterwards. Damaged input is made either by building a
// PNG chunk by chunk or by cutting or altering a good file read from this folder. The last test
// loads from memory with its own image and needs no fixture.
const std::filesystem::path kSuite = BOWMETER_PNGSUITE_DIR;

// With a start position of 0, rfind can match only at index 0, so a long reason is not searched
// further; a prefix longer than the text gives false, an empty one gives true.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A picture to be kept: whatever fails afterwards must leave exactly this.
class LoadFailure : public ::testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test compares against a
    // picture that was never loaded.
    void SetUp() override {
        ASSERT_TRUE(LoadImageFile(image_, kSuite / "basn6a08.png").Ok());
        // ExpectPictureKept must pass the same second argument, or the two hashes would not be
        // comparable.
        before_ = PictureSha256(image_, true);
    }
    // Width, depth and alpha are checked before the hash because they show what changed; a
    // differing hash says only that something did. Call it only while no load into image_ has
    // succeeded since SetUp.
    void ExpectPictureKept() const {
        EXPECT_EQ(image_.Width(), 32);
        EXPECT_EQ(image_.Depth(), 32);
        EXPECT_TRUE(image_.HasAlpha());
        EXPECT_EQ(PictureSha256(image_, true), before_);
    }
    // Each call overwrites the same 1.png, so a test can loop over many inputs. The name stays
    // .png even when the bytes are text or GIF, so the result has to come from the content.
    FileResult LoadBytes(const Bytes& bytes, const CodecSettings& options = {}) {
        const std::filesystem::path path = folder_ / "1.png";
        WriteFile(path, bytes);
        return LoadImageFile(image_, path, options);
    }

    TemporaryFolder folder_;
    WorkingImage image_;
    std::string before_;
};

TEST_F(LoadFailure, MissingFileSaysNoSuchFile) {
    const FileResult result = LoadImageFile(image_, "no-such-folder/1.png");
    EXPECT_EQ(result.code, kEFail);
    EXPECT_EQ(result.reason, "no such file");
    EXPECT_EQ(result.Message(), "Cannot open no-such-folder/1.png: no such file");
    ExpectPictureKept();
}

// A bare file name is resolved in the current folder, which the message names, for a load and a save alike;
// a path that names its folder says where already.
TEST_F(LoadFailure, BareNamesSayInWhichFolder) {
    // The current folder belongs to the whole process, so it is put back before the first check.
    // The calls in between only collect results; an ASSERT among them would return early and leave
    // later tests in a temporary folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    // Read back from the system instead of taken from folder_, since the temporary path may
    // contain symbolic links that the current folder's name has resolved.
    const std::string here = std::filesystem::current_path().string();
    const WorkingImage empty;
    const FileResult load = LoadImageFile(image_, "1.png");
    const FileResult save = SaveImageFile(empty, "2.png");
    const FileResult saved = SaveImageFile(image_, "2.png");
    // The folder "sub" is not created in this test, yet the expected reason is the empty picture.
    const FileResult inFolder = SaveImageFile(empty, "sub/2.png");
    std::filesystem::current_path(previous);
    EXPECT_EQ(load.Message(), "Cannot open 1.png in " + here + ": no such file");
    EXPECT_EQ(save.Message(), "Cannot save 2.png in " + here + ": nothing loaded yet");
    EXPECT_TRUE(saved.Ok()) << saved.Message();
    // The folder is expected to be empty after a successful save, even though 2.png is a bare
    // name.
    EXPECT_EQ(saved.folder, "");
    EXPECT_EQ(inFolder.Message(), "Cannot save sub/2.png: nothing loaded yet");
    ExpectPictureKept();
}

TEST_F(LoadFailure, UnreadableFileGivesTheSystemsReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root; the folder case below fails for root too";
    }
    const std::filesystem::path path = folder_ / "1.png";
    WriteFile(path, ReadFile(kSuite / "basn2c08.png"));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const FileResult result = LoadImageFile(image_, path);
    EXPECT_EQ(result.reason, "permission denied");
    ExpectPictureKept();
}

TEST_F(LoadFailure, FolderInsteadOfFile) {
    // On Linux, opening a folder for reading succeeds and only the read fails, so checking the
    // open alone would not give this reason.
    const FileResult result = LoadImageFile(image_, folder_.Path());
    EXPECT_EQ(result.reason, "is a directory");
    ExpectPictureKept();
}

TEST_F(LoadFailure, FilesThatAreNoPicture) {
    // Several of these come close to a real signature. The PNG one has eight bytes, so seven are
    // one short; GIF has the versions 87a and 89a but no 88a; and "BM" starts a BMP file as well
    // as ordinary text, so two letters cannot settle the kind.
    const struct {
        const char* shows;
        Bytes bytes;
    } cases[] = {
        {"an empty file", {}},
        {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"seven bytes of the signature", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}},
        {"a signature with its line ending changed",
         Bytes{0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n', 0, 0}},
        {"a GIF version that does not exist", Bytes{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"a text that starts with BM",
         Bytes{'B', 'M', 'W', ' ', 'c', 'a', 'r', 's', ' ', 'a', 'n', 'd', ' ', 'v', 'a', 'n', 's', '\n'}},
    };
    for (const auto& c : cases) {
        const FileResult result = LoadBytes(c.bytes);
        EXPECT_EQ(result.reason, "not a picture file this program reads (PNG, JPEG, TIFF, BMP, GIF or WebP)")
            << c.shows;
        EXPECT_EQ(result.code, kEFail) << c.shows;
        ExpectPictureKept();
    }
}

TEST_F(LoadFailure, TruncatedFilesAreDamaged) {
    const Bytes whole = ReadFile(kSuite / "basn2c08.png");
    const std::size_t idat = FindChunk(whole, "IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Lengths at which the file is cut. The signature takes 8 bytes and the IHDR chunk 25 (length
    // 4, type 4, data 13, CRC 4), so the header ends at 33 and 20 falls inside its data. FindChunk
    // gives the offset of a chunk's length field, so 4 bytes before IEND is where the CRC of the
    // image data starts. Eight bytes are already enough to be taken for a PNG file, hence
    // "damaged" here and not "not a picture file".
    const struct {
        const char* shows;
        std::size_t length;
    } cases[] = {
        {"only the signature", 8},
        {"in the middle of the header", 20},
        {"right after the header", 33},
        {"in the image data's length field", idat + 2},
        {"early in the image data", idat + 20},
        {"in the middle of the image data", idat + (whole.size() - idat) / 2},
        {"before the image data's checksum", FindChunk(whole, "IEND") - 4},
    };
    for (const auto& c : cases) {
        const FileResult result =
            LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
        EXPECT_EQ(result.code, kEFail) << c.shows;
        EXPECT_TRUE(StartsWith(result.reason, "damaged: ")) << c.shows << ": " << result.reason;
        ExpectPictureKept();
    }
}

TEST_F(LoadFailure, FlippedBitsInCriticalChunksAreDamaged) {
    const Bytes whole = ReadFile(kSuite / "basn2c08.png");
    const std::size_t idat = FindChunk(whole, "IDAT");
    // Offsets count from the file's start: 8 bytes of signature, then 8 of length and type, put
    // the IHDR data at 16. So 18 lies in the width and 24 is the bit depth, where 8 ^ 0x10 gives
    // 24, a depth PNG does not have. Before IEND come the CRC (4 bytes) and the zlib check value
    // (4 bytes), so minus 6 hits the check value.
    const struct {
        const char* shows;
        std::size_t offset;
        bool fixChecksum;  // recompute the chunk's CRC so that the damage reaches the decoder behind it
    } cases[] = {
        {"a header byte (checksum fails)", 8 + 8 + 2, false},
        {"an image data byte (checksum fails)", idat + 8 + 40, false},
        {"the header's bit depth (checksum fixed)", 8 + 8 + 8, true},
        {"the zlib stream header (checksum fixed)", idat + 8, true},
        {"the zlib stream's check value (checksum fixed)", FindChunk(whole, "IEND") - 6, true},
    };
    for (const auto& c : cases) {
        Bytes damaged = whole;
        // In the first byte of the zlib header this flip changes the 16-bit header value by 4096.
        // That value must be a multiple of 31, and 4096 leaves a remainder of 4, so the header is
        // invalid whatever it was before.
        damaged[c.offset] ^= 0x10;
        if (c.fixChecksum) {
            // The chunk that holds the offset: IHDR for header offsets, else the IDAT chunk.
            const std::size_t chunk = c.offset < idat ? 8 : idat;
            // PNG lengths are big-endian. None of the flips touches a length field, so the length
            // can be read from the damaged copy.
            const std::uint32_t length = (static_cast<std::uint32_t>(damaged[chunk]) << 24) |
                                         (static_cast<std::uint32_t>(damaged[chunk + 1]) << 16) |
                                         (static_cast<std::uint32_t>(damaged[chunk + 2]) << 8) |
                                         damaged[chunk + 3];
            // The CRC covers type and data but not the length field, hence start + 4 and length +
            // 4. For IHDR at 8 with length 13 that is bytes 12 to 28, and the new CRC goes to 29
            // to 32, highest byte first.
            const std::uint32_t crc = Crc32(damaged.data() + chunk + 4, length + 4);
            for (int i = 0; i < 4; ++i) {
                damaged[chunk + 8 + length + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            }
        }
        const FileResult result = LoadBytes(damaged);
        EXPECT_EQ(result.code, kEFail) << c.shows;
        EXPECT_TRUE(StartsWith(result.reason, "damaged: ")) << c.shows << ": " << result.reason;
        ExpectPictureKept();
    }
}

// The image data is the same eight bytes whatever size is declared, so only the header makes the
// picture large.
Bytes HeaderOnlyPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType) {
    Bytes png = PngSignature();
    AppendChunk(png, "IHDR", IhdrData(width, height, bitDepth, colorType));
    AppendChunk(png, "IDAT", Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    AppendChunk(png, "IEND", {});
    return png;
}

TEST_F(LoadFailure, HugeHeaderIsTooLargeBeforeAnyAllocation) {
    // 100000 x 100000 RGB pixels would need 28 GiB; the file is a few dozen bytes.
    const FileResult result = LoadBytes(HeaderOnlyPng(100000, 100000, 8, 2));
    EXPECT_EQ(result.code, kEFail);
    // The compared text stops before the amount, so how the size is rounded or which unit it is
    // shown in is not fixed here.
    EXPECT_TRUE(StartsWith(result.reason, "too large: 100000 x 100000 pixels need ")) << result.reason;
    ExpectPictureKept();
}

TEST_F(LoadFailure, SizeLimitIsASettingOfTheLoad) {
    // A 32 x 32 RGB picture takes 32 rows of 96 bytes: 3072 bytes of pixel memory.
    const std::filesystem::path small = kSuite / "basn2c08.png";
    // A separate picture, so that image_ still holds the fixture's picture when the refused load
    // is checked.
    WorkingImage picture;
    ASSERT_TRUE(LoadImageFile(picture, small).Ok());
    ASSERT_TRUE(SaveImageFile(picture, folder_ / "small.png").Ok());

    CodecSettings tight;
    // One byte under the need: 3071 against 3072.
    tight.maxPixelBytes = 32 * 32 * 3 - 1;
    const FileResult refused = LoadImageFile(image_, folder_ / "small.png", tight);
    EXPECT_TRUE(StartsWith(refused.reason, "too large: 32 x 32 pixels need 3072 bytes")) << refused.reason;
    ExpectPictureKept();

    // A limit equal to the need must let the picture load, so the bound is inclusive. This load
    // replaces image_, which is why the kept picture is not checked after it.
    CodecSettings exact;
    exact.maxPixelBytes = 32 * 32 * 3;
    EXPECT_TRUE(LoadImageFile(image_, folder_ / "small.png", exact).Ok());
}

TEST_F(LoadFailure, PaletteFilesWithoutAUsablePalette) {
    Bytes noPalette = PngSignature();
    AppendChunk(noPalette, "IHDR", IhdrData(1, 1, 8, 3));
    AppendChunk(noPalette, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    AppendChunk(noPalette, "IEND", {});

    Bytes emptyPalette = PngSignature();
    AppendChunk(emptyPalette, "IHDR", IhdrData(1, 1, 8, 3));
    AppendChunk(emptyPalette, "PLTE", {});
    AppendChunk(emptyPalette, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    AppendChunk(emptyPalette, "IEND", {});

    Bytes hugePalette = PngSignature();
    AppendChunk(hugePalette, "IHDR", IhdrData(1, 1, 8, 3));
    // 771 bytes divide evenly into three-byte entries, so the length is well formed and only the
    // count, 257 where PNG allows 256, is wrong.
    AppendChunk(hugePalette, "PLTE", Bytes(257 * 3, 0x80));
    AppendChunk(hugePalette, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    AppendChunk(hugePalette, "IEND", {});

    for (const Bytes* png : {&noPalette, &emptyPalette, &hugePalette}) {
        const FileResult result = LoadBytes(*png);
        EXPECT_EQ(result.code, kEFail);
        EXPECT_TRUE(StartsWith(result.reason, "damaged: ")) << result.reason;
        ExpectPictureKept();
    }
}

TEST_F(LoadFailure, EachFailureHasItsKind) {
    // One file per kind that a load gives; the reason stays the decoder's or the system's own.
    const Bytes whole = ReadFile(kSuite / "basn6a08.png");
    // Named like a picture file, so the name alone does not give the folder away.
    std::filesystem::create_directory(folder_ / "folder.png");
    const struct {
        const char* shows;
        std::filesystem::path path;
        Bytes bytes;  // written to `path` unless empty
        // The code is kEFail in every case below, so the kind is what lets a caller tell these
        // failures apart without reading the reason's text.
        OutcomeKind kind;
        HResult code;
        const char* reasonStart;
    } cases[] = {
        {"a PNG file cut short", folder_ / "cut.png",
         Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
         OutcomeKind::Damaged, kEFail, "damaged: "},
        {"a header that claims 28 GiB", folder_ / "huge.png", HeaderOnlyPng(100000, 100000, 8, 2),
         OutcomeKind::TooLarge, kEFail, "too large: "},
        {"a BMP file whose pixels are a PNG file",
         std::filesystem::path(BOWMETER_BMPSUITE_DIR) / "q/rgb24png.bmp",
         {},
         OutcomeKind::NotSupported,
         kEFail,
         "a kind of BMP this program does not read: "},
        {"a text file", folder_ / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'}, OutcomeKind::NotAPicture,
         kEFail, "not a picture file this program reads"},
        {"a file that is not there",
         folder_ / "missing.png",
         {},
         OutcomeKind::System,
         kEFail,
         "no such file"},
        {"a folder", folder_ / "folder.png", {}, OutcomeKind::System, kEFail, "is a directory"},
    };
    for (const auto& c : cases) {
        // Empty bytes mean the path is used as it stands. Writing there would overwrite the BMP
        // suite's own file, create the file that has to be missing, or try to write to a folder.
        if (!c.bytes.empty()) {
            WriteFile(c.path, c.bytes);
        }
        const FileResult result = LoadImageFile(image_, c.path);
        EXPECT_EQ(result.kind, c.kind) << c.shows << ": " << result.reason;
        EXPECT_EQ(result.code, c.code) << c.shows;
        EXPECT_TRUE(StartsWith(result.reason, c.reasonStart)) << c.shows << ": " << result.reason;
        ExpectPictureKept();
    }
}

TEST(LoadFromMemory, LabelsTheResultWithTheGivenName) {
    const Bytes png = ReadFile(kSuite / "basn0g08.png");
    WorkingImage image;
    EXPECT_TRUE(LoadImageFromMemory(image, png, "memory.png").Ok());
    EXPECT_EQ(image.Depth(), 8);
    // Forty bytes hold the signature and IHDR (33) and 7 of the next chunk's 8 bytes of length and
    // type, so the file is recognised as PNG and then found cut short. No file named memory.png is
    // needed; the name only appears in the message.
    const FileResult bad =
        LoadImageFromMemory(image, std::span<const std::uint8_t>(png.data(), 40), "memory.png");
    EXPECT_EQ(bad.Message().rfind("Cannot open memory.png: damaged: ", 0), 0U) << bad.Message();
    // The failed load must leave the 8-bit picture of the first one, as a load from a file does.
    EXPECT_EQ(image.Depth(), 8);
}

}  // namespace
}  // namespace bowmeter
