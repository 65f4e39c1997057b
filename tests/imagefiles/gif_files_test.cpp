// GIF files: the formats folder's GIF pictures load to the manifest's colours as 8-bit indexed pictures;
// a frame smaller than the screen leaves the background index around it; cut-short files and headers
// beyond the limit are refused and keep the picture loaded before; the fixed palette that 16-, 24- and
// 32-bit pictures are written with gives each colour its closest entry.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/color_table.h"
#include "imagefiles/gif/gif_palette.h"
#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::PictureSha256;
using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteFile;

// The folder is fixed at compile time by a macro the build has to define. The manifest names its
// files relative to it.
const std::filesystem::path kFormats = BOWMETER_FORMATS_DIR;

// One GIF row of the manifest: the file's name, the size it must load at and the hash its colours
// must give.
struct GifFile {
    std::string file;
    int width = 0;
    int height = 0;
    std::string rgbSha256;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter as its file name
// instead of as raw bytes.
void PrintTo(const GifFile& file, std::ostream* out) { *out << file.file; }

// Splits each manifest line at its commas and keeps the rows whose second field is GIF. A manifest
// that cannot be opened gives an empty list rather than an error, which ManifestIsThere turns into
// a failure.
std::vector<GifFile> ReadGifRows() {
    std::vector<GifFile> files;
    std::ifstream in(kFormats / "manifest.csv");
    std::string line;
    // The first line holds the column names, so it is read and dropped.
    std::getline(in,
                 line);  // file,format,encoder,layout,decoder,width,height,frames,rgba_sha256,rgb_sha256,...
    while (std::getline(in, line)) {
        // Starting with one empty field keeps fields.back() valid from the first character on.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                // A quote only switches the state and is not stored, so a comma between quotes
                // stays in its field: "a,b",c gives a,b and c.
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        // Short or blank lines are padded with empty fields, so the indexes up to 9 below exist
        // for any line.
        fields.resize(12);
        if (fields[1] == "GIF") {
            files.push_back(
                GifFile{fields[0], std::atoi(fields[5].c_str()), std::atoi(fields[6].c_str()), fields[9]});
        }
    }
    return files;
}

// The manifest is read on the first call, and later calls share the same rows.
const std::vector<GifFile>& GifRows() {
    static const std::vector<GifFile> files = ReadGifRows();
    return files;
}

// Without rows the parameterized tests below would have nothing to run and could not report the
// loss themselves, so the count is checked here. It has to change with the number of GIF rows in
// the manifest.
TEST(GifFiles, ManifestIsThere) { ASSERT_EQ(GifRows().size(), 8U) << "no GIF rows in " << kFormats; }

class GifManifestFile : public ::testing::TestWithParam<GifFile> {};

TEST_P(GifManifestFile, LoadsAsAnIndexedPictureOfTheManifestsColours) {
    const GifFile& expected = GetParam();
    WorkingImage image;
    const FileResult result = LoadImageFile(image, kFormats / expected.file);
    ASSERT_TRUE(result.Ok()) << result.Message();
    ASSERT_EQ(image.Width(), expected.width);
    ASSERT_EQ(image.Height(), expected.height);
    EXPECT_EQ(image.Depth(), 8);
    EXPECT_FALSE(image.HasAlpha()) << "transparency is dropped";
    // The manifest keeps a transparent pixel's palette colour, so its colours are what an indexed picture
    // shows.
    EXPECT_EQ(PictureSha256(image, false), expected.rgbSha256);
}

INSTANTIATE_TEST_SUITE_P(Manifest, GifManifestFile, ::testing::ValuesIn(GifRows()),
                         [](const ::testing::TestParamInfo<GifFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and no two alike, so files that differ only after their
                             // first dot would clash.
                             std::string name = info.param.file.substr(0, info.param.file.find('.'));
                             for (char& c : name) {
                                 // std::isalnum is undefined for negative values, which a plain
                                 // char can hold, hence the cast.
                                 c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

// A GIF file written with giflib into memory.
int AppendToBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    // UserData is the pointer given to EGifOpen. Returning the full length tells giflib that the
    // write succeeded; a smaller count would count as a failed write.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// The single frame MakeGif writes: its place on the screen, its size, the one index that fills it,
// and whether it brings its own colour table. The tables have four entries, so index runs from 0
// to 3.
struct Frame {
    int left, top, width, height;
    GifPixelType index;
    bool localTable;
};

// Writes the screen, then the frame's descriptor, then its rows, the order giflib demands. The
// same index shows a different colour in each table: index 1 is grey 80 in the global one and
// green in the frame's own.
Bytes MakeGif(int screenWidth, int screenHeight, int background, const Frame& frame) {
    Bytes bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, &AppendToBytes, &error);
    std::vector<GifColorType> greys(4);
    std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int i = 0; i < 4; ++i) {
        // The greys are 0, 80, 160 and 240.
        const auto v = static_cast<GifByteType>(i * 80);
        greys[static_cast<std::size_t>(i)] = GifColorType{v, v, v};
    }
    ColorMapObject* global = GifMakeMapObject(4, greys.data());
    ColorMapObject* local = GifMakeMapObject(4, colours.data());
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 2, background, global);
    // Passing no table leaves the frame on the screen's global one.
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false,
                     frame.localTable ? local : nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width), frame.index);
    for (int y = 0; y < frame.height; ++y) {
        EGifPutLine(gif, line.data(), frame.width);
    }
    // Closing writes the end of the file, so bytes is complete only after this call.
    EGifCloseFile(gif, &error);
    // giflib works on its own copies of the tables, so both made here are freed here, the local
    // one even when the frame did not use it.
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return bytes;
}

// Each test starts with a good picture already loaded, so a refused file can be shown to leave it
// untouched.
class GifLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadImageFile(image_, kFormats / "gif_two_colours.gif").Ok());
        before_ = PictureSha256(image_, false);
    }
    // 133 is the width of the picture SetUp loads; the hash then covers its colours.
    void ExpectPictureKept() const {
        EXPECT_EQ(image_.Width(), 133);
        EXPECT_EQ(PictureSha256(image_, false), before_);
    }
    // The file is named .png whatever it holds, so a GIF loads here only if its format is told
    // from its content. Each call overwrites the file before.
    FileResult LoadBytes(const Bytes& bytes, const CodecSettings& options = {}) {
        WriteFile(folder_ / "1.png", bytes);
        return LoadImageFile(image_, folder_ / "1.png", options);
    }
    TemporaryFolder folder_;
    WorkingImage image_;
    std::string before_;
};

// The background index is 3 and the frame's is 1. With the global table that shows grey 240 around
// grey 80; with the frame's own table the background index is looked up there too, giving yellow
// around green.
TEST_F(GifLoad, PixelsOutsideTheFrameTakeTheBackgroundIndex) {
    const struct {
        const char* shows;
        Frame frame;
        ColorRef inside;
        ColorRef outside;
    } cases[] = {
        {"the global table", {2, 3, 4, 2, 1, false}, MakeColor(80, 80, 80), MakeColor(240, 240, 240)},
        {"the frame's own table", {2, 3, 4, 2, 1, true}, MakeColor(0, 255, 0), MakeColor(255, 255, 0)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadBytes(MakeGif(10, 8, 3, c.frame)).Ok()) << c.shows;
        ASSERT_EQ(image_.Width(), 10);
        ASSERT_EQ(image_.Height(), 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                // The frame starts at (2, 3) and is 4 x 2, so it covers columns 2 to 5 and rows 3
                // and 4.
                const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
                EXPECT_EQ(image_.GetPixel(x, y), inside ? c.inside : c.outside)
                    << c.shows << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(GifLoad, AFrameReachingPastTheScreenGrowsThePicture) {
    // A 5 x 3 frame at (3, 2) ends at column 3 + 5 = 8 and row 2 + 3 = 5, which becomes the
    // picture's size in place of 4 x 4.
    ASSERT_TRUE(LoadBytes(MakeGif(4, 4, 0, {3, 2, 5, 3, 2, false})).Ok());
    EXPECT_EQ(image_.Width(), 8);
    EXPECT_EQ(image_.Height(), 5);
    // The last pixel belongs to the frame, index 2, grey 160; the first lies outside it and takes
    // background index 0, black.
    EXPECT_EQ(image_.GetPixel(7, 4), MakeColor(160, 160, 160));
    EXPECT_EQ(image_.GetPixel(0, 0), MakeColor(0, 0, 0));
}

TEST_F(GifLoad, FilesCutShortAreRefused) {
    // The file has to be longer than 790 bytes, or the ranges below would reach past its end. The
    // first cuts fall in the signature, right after it, and inside the 7-byte screen descriptor
    // that ends at byte 13.
    const Bytes whole = ReadFile(kFormats / "gif_palette256.gif");
    for (const std::size_t length : {std::size_t{3}, std::size_t{6}, std::size_t{12}, std::size_t{100},
                                     std::size_t{790}, whole.size() / 2, whole.size() - 40}) {
        const FileResult result =
            LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_EQ(result.code, kEFail) << "cut to " << length;
        EXPECT_FALSE(result.reason.empty());
        ExpectPictureKept();
    }
}

TEST_F(GifLoad, AHugeScreenIsTooLargeBeforeAnyAllocation) {
    // GIF sides end at 65535; 65535 x 65535 8-bit pixels need 4.0 GiB, just within the default limit, so the
    // limit is lowered to show the check.
    CodecSettings options;
    // 1 GiB, well below the 65535 x 65535 = 4294836225 bytes the screen asks for.
    options.maxPixelBytes = std::uint64_t{1} << 30;
    Bytes file = MakeGif(4, 4, 0, {0, 0, 4, 4, 1, false});
    file[6] = file[7] = file[8] = file[9] = 0xFF;  // the screen's width and height
    const FileResult result = LoadBytes(file, options);
    // rfind from position 0 can match only at the start, so this checks the reason's prefix.
    EXPECT_EQ(result.reason.rfind("too large: 65535 x 65535 pixels need 4.0 GiB", 0), 0U) << result.reason;
    ExpectPictureKept();
    // And a frame that claims more pixels than its few bytes can hold.
    Bytes frame = MakeGif(65535, 65535, 0, {0, 0, 4, 4, 1, false});
    const std::size_t descriptor = 6 + 7 + 4 * 3;  // after the signature, the screen and its colour table
    // Makes sure the offset, 25, really is the image separator before the bytes after it are
    // changed.
    ASSERT_EQ(frame[descriptor], 0x2C);
    // The separator and the 2-byte left and top come first, so the frame's width and height are
    // bytes 5 to 8.
    frame[descriptor + 5] = frame[descriptor + 6] = frame[descriptor + 7] = frame[descriptor + 8] = 0xFF;
    // No options are passed, so the default limit holds and the refusal has to come from the
    // frame's data.
    const FileResult bogus = LoadBytes(frame);
    EXPECT_EQ(bogus.reason.rfind("damaged: ", 0), 0U) << bogus.reason;
    ExpectPictureKept();
}

TEST(GifPalette, HoldsTheMarkColoursExactly) {
    const ColorTable& palette = FixedGifPalette();
    for (const ColorRef mark : {kBlack, kWhite, kYellow, kRed, kBlue}) {
        EXPECT_EQ(ColorOf(palette.entries[FixedGifPaletteIndex(mark)]), mark) << std::hex << mark;
    }
}

// FixedGifPaletteIndex must agree with ClosestIndex, ties included; each loop stops at its first
// difference.
TEST(GifPalette, EveryColourTakesItsClosestEntryTheFirstOnATie) {
    const ColorTable& palette = FixedGifPalette();
    // Every 5-5-5 colour as a 16-bit picture shows it, and a sample of 24-bit colours.
    for (std::uint32_t word = 0; word < 32768; ++word) {
        // Repeats the top bits in the low ones, so 0 stays 0, 16 becomes 132 and 31 becomes 255.
        const auto widen = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
        const ColorRef color = MakeColor(widen((word >> 10) & 31), widen((word >> 5) & 31), widen(word & 31));
        ASSERT_EQ(FixedGifPaletteIndex(color), ClosestIndex(palette, color)) << std::hex << color;
    }
    // A fixed seed gives the same colours on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 100000; ++i) {
        const ColorRef color = random() & 0xFFFFFF;
        ASSERT_EQ(FixedGifPaletteIndex(color), ClosestIndex(palette, color)) << std::hex << color;
    }
    for (int grey = 0; grey < 256; ++grey) {
        const ColorRef color = MakeColor(grey, grey, grey);
        ASSERT_EQ(FixedGifPaletteIndex(color), ClosestIndex(palette, color)) << grey;
    }
}

TEST(GifSave, ColourPicturesShowTheirClosestPaletteColours) {
    TemporaryFolder folder;
    for (const int depth : {16, 24, 32}) {
        WorkingImage picture;
        ASSERT_TRUE(picture.Create(61, 17, depth, depth == 32));
        std::mt19937 random(static_cast<unsigned>(depth));
        {
            // The inner block ends the lease before the picture is saved and read.
            SurfaceLease surface(picture);
            for (int y = 0; y < 17; ++y) {
                for (int x = 0; x < 61; ++x) {
                    surface->SetPixel(x, y, random() & 0xFFFFFF);
                }
            }
        }
        ASSERT_TRUE(SaveImageFile(picture, folder / "2.gif").Ok());
        WorkingImage loaded;
        ASSERT_TRUE(LoadImageFile(loaded, folder / "2.gif").Ok());
        ASSERT_EQ(loaded.Depth(), 8);
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 61; ++x) {
                // The expected colour starts from what the picture gives back, not from the random
                // value written, since a 16-bit picture cannot hold all 24 bits.
                const ColorRef want = ColorOf(
                    FixedGifPalette().entries[ClosestIndex(FixedGifPalette(), picture.GetPixel(x, y))]);
                ASSERT_EQ(loaded.GetPixel(x, y), want)
                    << "depth " << depth << " at (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
}  // namespace bowmeter
