// The JPEG, TIFF and WebP pictures of the formats folder: every file loads to the manifest's pixels (the
// lossy ones to libjpeg-turbo's and libwebp's own decoding, with the options the manifest names) at the
// depth its format table gives; a cut-short file and a header claiming a huge picture are refused with a
// reason and keep the picture loaded before; the content, not the name, picks the decoder.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/image_codecs.h"
#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::PictureSha256;
using testing::ReadFile;

// Checks the three decoders against files from the formats folder and against files forged or
// written here. Manifest rows become one parameterised test each, with ExpectedLayouts supplying
// the depth and alpha that the manifest lacks. The damage tests load a good picture first, then
// feed a truncated file or a forged header to the same image and check that it stayed. The last
// group writes TIFF files with libtiff and requires loading from disk and from memory to agree.
const std::filesystem::path kFormats = BOWMETER_FORMATS_DIR;

// Holds both hashes of a row: LoadsAsTheManifestSays uses the RGBA one when the loaded picture has
// alpha and the RGB one otherwise.
struct ManifestFile {
    std::string file;
    std::string format;
    int width = 0;
    int height = 0;
    std::string rgbaSha256;
    std::string rgbSha256;
};

// The manifest's fields hold no commas except in the quoted ones at the end, which are not needed here.
std::vector<ManifestFile> ReadManifest() {
    // Stays empty when the manifest can't be opened, which ManifestIsThere turns into a failure.
    std::vector<ManifestFile> files;
    std::ifstream in(kFormats / "manifest.csv");
    std::string line;
    std::getline(in,
                 line);  // file,format,encoder,layout,decoder,width,height,frames,rgba_sha256,rgb_sha256,...
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                // A quote only switches the treatment of commas and is itself dropped from the
                // field.
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // No comma follows the last field, so it has to be added after the loop.
        fields.push_back(field);
        // A short line gets empty fields up to index 11, which keeps the indexes below in range.
        fields.resize(12);
        // Rows of other formats in the same manifest are skipped.
        if (fields[1] == "JPEG" || fields[1] == "TIFF" || fields[1] == "WebP") {
            files.push_back(ManifestFile{fields[0], fields[1], std::atoi(fields[5].c_str()),
                                         std::atoi(fields[6].c_str()), fields[8], fields[9]});
        }
    }
    return files;
}

void PrintTo(const ManifestFile& file, std::ostream* out) { *out << file.file; }

// Parsed once and shared; the reference stays valid for the whole run.
const std::vector<ManifestFile>& Manifest() {
    static const std::vector<ManifestFile> files = ReadManifest();
    return files;
}

// The bit depth and alpha flag a file must have once loaded, independent of how the file stores
// its samples.
struct Loaded {
    int depth;
    bool alpha;
};

// What each file loads as, by its format table: the files not named here give 24-bit pictures.
const std::map<std::string, Loaded>& ExpectedLayouts() {
    // Files with 16-bit samples, grey ones included, are expected as 32-bit pictures without
    // alpha, while bilevel and palette files keep 1, 4 or 8 bits. A new manifest file that doesn't
    // load as 24 bits without alpha needs a row here.
    static const std::map<std::string, Loaded> layouts = {
        {"jpeg_grey.jpg", {8, false}},
        {"jpeg_grey_progressive_im.jpg", {8, false}},
        {"tiff_bilevel_none.tif", {1, false}},
        {"tiff_bilevel_g4.tif", {1, false}},
        {"tiff_bilevel_miniswhite_g4_im.tif", {1, false}},
        {"tiff_grey8_deflate.tif", {8, false}},
        {"tiff_palette_lzw.tif", {8, false}},
        {"tiff_palette4_im.tif", {4, false}},
        {"tiff_grey16.tif", {32, false}},
        {"tiff_grey16_be.tif", {32, false}},
        {"tiff_rgb16_im.tif", {32, false}},
        {"tiff_rgb16_be_im.tif", {32, false}},
        {"tiff_rgba_unassoc.tif", {32, true}},
        {"tiff_rgba_assoc_im.tif", {32, true}},
        {"webp_lossy_alpha.webp", {32, true}},
        {"webp_lossless_alpha.webp", {32, true}},
    };
    return layouts;
}

TEST(FormatFiles, ManifestIsThere) {
    // Without it the table below would be empty and prove nothing.
    ASSERT_EQ(Manifest().size(), 42U) << "manifest.csv missing or short in " << kFormats;
}

class FormatFile : public ::testing::TestWithParam<ManifestFile> {};

// Turns jpeg_grey.jpg into jpeg_grey, with an underscore for whatever GoogleTest doesn't allow in
// a name. The extension is lost, so two manifest files that differ only in it would give the same
// test name, which GoogleTest rejects.
std::string FileTestName(const ::testing::TestParamInfo<ManifestFile>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

TEST_P(FormatFile, LoadsAsTheManifestSays) {
    const ManifestFile& expected = GetParam();
    WorkingImage image;
    const FileResult result = LoadImageFile(image, kFormats / expected.file);
    ASSERT_TRUE(result.Ok()) << result.Message();
    ASSERT_EQ(image.Width(), expected.width);
    ASSERT_EQ(image.Height(), expected.height);
    const auto layout = ExpectedLayouts().find(expected.file);
    // A file missing from the table falls back to 24 bits without alpha.
    const Loaded loaded = layout == ExpectedLayouts().end() ? Loaded{24, false} : layout->second;
    EXPECT_EQ(image.Depth(), loaded.depth);
    EXPECT_EQ(image.HasAlpha(), loaded.alpha);
    // Follows the loaded picture's flag, not the table's, but the check just above already reports
    // a difference between them.
    if (image.HasAlpha()) {
        EXPECT_EQ(PictureSha256(image, true), expected.rgbaSha256);
    } else {
        EXPECT_EQ(PictureSha256(image, false), expected.rgbSha256);
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, FormatFile, ::testing::ValuesIn(Manifest()), FileTestName);

struct DamageCase {
    std::string name;
    std::string file;
};

// A picture that must survive a failed load.
void LoadKeptPicture(WorkingImage& image) {
    // A failed ASSERT leaves only this helper, not the calling test. HugeHeader relies on this
    // file being 200 pixels wide.
    ASSERT_TRUE(LoadImageFile(image, kFormats / "webp_lossless.webp").Ok());
}

void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.file; }

class CutShortFile : public ::testing::TestWithParam<DamageCase> {};

// Tries each cut on the same image, so every refusal in turn must leave the kept picture's pixels
// unchanged.
TEST_P(CutShortFile, IsRefusedAndKeepsTheOldPicture) {
    const Bytes whole = ReadFile(kFormats / GetParam().file);
    WorkingImage image;
    LoadKeptPicture(image);
    const std::string kept = PictureSha256(image, false);
    // Half the file cuts into the body, two bytes less is the near miss that a lenient decoder
    // might let through, and 40 bytes leave little more than the headers. The files must be longer
    // than 40 bytes for the last cut to be valid.
    for (const std::size_t length : {whole.size() / 2, whole.size() - 2, std::size_t{40}}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const FileResult result = LoadImageFromMemory(image, cut, "1.png");
        EXPECT_FALSE(result.Ok()) << length << " of " << whole.size() << " bytes loaded";
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(PictureSha256(image, false), kept);
    }
}

// The TIFF entries differ in how the pixels are stored: compressed, uncompressed and in tiles.
INSTANTIATE_TEST_SUITE_P(EveryFormat, CutShortFile,
                         ::testing::Values(DamageCase{"JpegBaseline", "jpeg_baseline_420.jpg"},
                                           DamageCase{"JpegProgressive", "jpeg_progressive.jpg"},
                                           DamageCase{"TiffDeflate", "tiff_rgb_deflate.tif"},
                                           DamageCase{"TiffUncompressed", "tiff_rgb_none_le.tif"},
                                           DamageCase{"TiffTiles", "tiff_rgb_tiled.tif"},
                                           DamageCase{"WebPLossy", "webp_lossy.webp"},
                                           DamageCase{"WebPLossless", "webp_lossless_alpha.webp"}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// Overwrites two bytes in place; at + 1 must be inside the buffer. 65500 is 0xFFDC, so big-endian
// writes FF DC and little-endian DC FF.
void Put16(Bytes& bytes, std::size_t at, int value, bool bigEndian) {
    bytes[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
}

// Low byte first, as the little-endian TIFF built below needs.
void Append16(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low byte first: 300000, which is 0x000493E0, is appended as E0 93 04 00.
void Append32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A JPEG frame header holds 16-bit sides and libjpeg reads up to 65500, so the largest picture a JPEG file
// can claim is 65500 x 65500 (12 GiB at 24 bits): a real baseline file with its SOF0 sides changed.
Bytes HugeJpeg() {
    Bytes jpeg = ReadFile(kFormats / "jpeg_baseline_444.jpg");
    // Starts after the two-byte start marker. The bound keeps the last byte patched, i + 8, inside
    // the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // FF C0 is the baseline frame marker. Two length bytes and one precision byte follow it,
        // which puts the height at 5 and the width at 7, both big-endian.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            Put16(jpeg, i + 5, 65500, true);  // height
            Put16(jpeg, i + 7, 65500, true);  // width
            return jpeg;
        }
    }
    // Without a baseline header there is nothing to patch; the empty result fails the test's check
    // that the file isn't empty.
    return {};
}

// A little-endian TIFF of one uncompressed RGB strip whose header claims 100000 x 100000 pixels.
Bytes HugeTiff() {
    // II marks little-endian order and 42 is TIFF's fixed number; the 8 appended next is the
    // offset of the directory, directly after this header.
    Bytes tiff = {'I', 'I', 42, 0};
    Append32(tiff, 8);
    // Each entry is tag, type and value, in the ascending tag order TIFF requires. Tags 256 and
    // 257 are the sides. Tag 273 puts the strip at offset 200, and 279 gives it 300000 bytes, one
    // row of 100000 RGB pixels.
    const std::vector<std::array<std::uint32_t, 3>> tags = {
        {256, 4, 100000}, {257, 4, 100000}, {258, 3, 8}, {259, 3, 1},      {262, 3, 2},
        {273, 4, 200},    {277, 3, 3},      {278, 4, 1}, {279, 4, 300000},
    };
    Append16(tiff, static_cast<int>(tags.size()));
    for (const auto& [tag, type, value] : tags) {
        Append16(tiff, static_cast<int>(tag));
        Append16(tiff, static_cast<int>(type));
        // The count: each tag here holds a single value.
        Append32(tiff, 1);
        // Type 3 is a 16-bit value; it sits in the first half of the four-byte value field, so two
        // zero bytes must fill the rest to keep the entry 12 bytes long.
        if (type == 3) {
            Append16(tiff, static_cast<int>(value));
            Append16(tiff, 0);
        } else {
            Append32(tiff, value);
        }
    }
    // A next-directory offset of 0 ends the chain.
    Append32(tiff, 0);
    // The directory ends at 8 + 2 + 9 x 12 + 4 = 122, so the padding is what makes the strip's
    // offset of 200 lie inside the file, though most of its claimed bytes do not.
    tiff.resize(400, 0);
    return tiff;
}

// An extended WebP file whose VP8X canvas is 100000 x 100000, followed by a small real image.
Bytes HugeWebP() {
    const Bytes small = ReadFile(kFormats / "webp_lossless.webp");
    // The four zeros after RIFF are a placeholder for the size, filled in at the end. The VP8X
    // chunk declares 10 bytes: the four zero flag bytes here and two three-byte sides added below.
    Bytes webp = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'E', 'B', 'P',
                  'V', 'P', '8', 'X', 10, 0, 0, 0, 0,   0,   0,   0};
    for (int side = 0; side < 2; ++side) {
        // WebP stores a canvas side minus one in 24 bits, low byte first: 99999 is 0x01869F and
        // goes out as 9F 86 01.
        const std::uint32_t stored = 100000 - 1;
        webp.push_back(static_cast<std::uint8_t>(stored));
        webp.push_back(static_cast<std::uint8_t>(stored >> 8));
        webp.push_back(static_cast<std::uint8_t>(stored >> 16));
    }
    // Skips the small file's own 12-byte RIFF header, so that only its chunks follow the canvas.
    webp.insert(webp.end(), small.begin() + 12, small.end());
    // RIFF's size counts everything after its first 8 bytes, so it can be worked out only once the
    // last chunk is in place.
    const auto riffSize = static_cast<std::uint32_t>(webp.size() - 8);
    for (int i = 0; i < 4; ++i) {
        webp[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    }
    return webp;
}

// Holds a function instead of the bytes, so the file is built when its test runs and not while the
// tests are being registered.
struct HugeCase {
    std::string name;
    Bytes (*make)();
};

void PrintTo(const HugeCase& huge, std::ostream* out) { *out << huge.name; }

class HugeHeader : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeHeader, IsRefusedAsTooLarge) {
    const Bytes file = GetParam().make();
    // Catches HugeJpeg finding no header to patch, which would otherwise show up as a confusing
    // refusal.
    ASSERT_FALSE(file.empty());
    WorkingImage image;
    LoadKeptPicture(image);
    const FileResult result = LoadImageFromMemory(image, file, "1.png");
    EXPECT_FALSE(result.Ok());
    // Matches only at the start of the reason: the file must be refused for its size, not as
    // damaged, though its data is far too short for the sides it claims.
    EXPECT_EQ(result.reason.rfind("too large: ", 0), 0U) << result.reason;
    // 200 is the width of the picture from LoadKeptPicture.
    EXPECT_EQ(image.Width(), 200);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, HugeHeader,
                         ::testing::Values(HugeCase{"Jpeg", &HugeJpeg}, HugeCase{"Tiff", &HugeTiff},
                                           HugeCase{"WebP", &HugeWebP}),
                         [](const ::testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

TEST(FormatFiles, TheContentPicksTheDecoderWhateverTheName) {
    testing::TemporaryFolder folder;
    for (const char* file : {"jpeg_baseline_444.jpg", "tiff_rgb_lzw.tif", "webp_lossy.webp"}) {
        // Each round reuses the same name, so without overwrite_existing the second copy would
        // throw.
        std::filesystem::copy_file(kFormats / file, folder / "1.png",
                                   std::filesystem::copy_options::overwrite_existing);
        WorkingImage image;
        const FileResult result = LoadImageFile(image, folder / "1.png");
        EXPECT_TRUE(result.Ok()) << file << ": " << result.Message();
    }
}

// Mixed-case names show that the patterns ignore case. The names are only matched; no file is
// needed.
TEST(FormatFiles, EncodersAreChosenByTheirPatterns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2.jpg", "JPEG"}, {"2.JPEG", "JPEG"}, {"2.jpe", "JPEG"},  {"2.Jfif", "JPEG"},
        {"2.tif", "TIFF"}, {"2.TIFF", "TIFF"}, {"2.webp", "WebP"}, {"2.png", "PNG"},
    };
    for (const auto& [name, format] : cases) {
        const ImageCodec* codec = FindEncoderForPath(name);
        ASSERT_NE(codec, nullptr) << name;
        EXPECT_EQ(codec->formatName, format) << name;
    }
}

// Samples is what the file stores per pixel, and loadedDepth the depth the picture must have after
// loading.
struct LargeTiffCase {
    std::string name;
    int samples;      // 1 grey, 3 RGB, 4 RGBA
    int loadedDepth;  // 8, 24, 32
};

void PrintTo(const LargeTiffCase& c, std::ostream* out) { *out << c.name; }

// An uncompressed file of more than 16 MiB, which Load reads straight from the file into the picture.
void WriteLargeUncompressedTiff(const std::filesystem::path& path, const LargeTiffCase& c, int width,
                                int height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // ASSERT returns from this helper only; the calling test goes on and fails at its own checks.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The strip height need not divide the picture's: the grey file's 9433 rows end in a strip of
    // 35.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 37);
    // RGB accounts for three samples, so the fourth has to be declared, here as alpha that the
    // colours are not multiplied by.
    if (c.samples == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * c.samples));
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The product term makes the step between neighbouring samples depend on the row, 7 in
            // row 0 and 8 in row 1, so a shifted or swapped row shows up as a difference.
            row[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(y) * 13 +
                                               i * static_cast<std::size_t>(y));
        }
        ASSERT_GE(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 0);
    }
    // The directory is written on closing, so the file can be read only after this.
    TIFFClose(tiff);
}

class LargeUncompressedTiff : public ::testing::TestWithParam<LargeTiffCase> {};

TEST_P(LargeUncompressedTiff, LoadsFromTheFileAsFromMemory) {
    const LargeTiffCase& c = GetParam();
    testing::TemporaryFolder folder;
    // An odd width, so the picture's rows have padding that the file's rows lack.
    const int width = 2001;
    // Picks enough rows for 18 MiB of samples, the + 1 making up for the division rounding down.
    // For grey, 18874368 / 2001 gives 9432, so 9433 rows hold 18875433 bytes.
    const int height = 18 * 1024 * 1024 / (width * c.samples) + 1;
    WriteLargeUncompressedTiff(folder / "1.png", c, width, height);
    const Bytes bytes = ReadFile(folder / "1.png");
    // Guards the purpose of the test: a file of 16 MiB or less would not show the direct reading
    // from disk.
    ASSERT_GT(bytes.size(), std::size_t{16} << 20);

    WorkingImage fromFile;
    const FileResult loaded = LoadImageFile(fromFile, folder / "1.png");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message();
    WorkingImage fromMemory;
    ASSERT_TRUE(LoadImageFromMemory(fromMemory, bytes, "1.png").Ok());
    EXPECT_EQ(fromFile.Depth(), c.loadedDepth);
    // The memory load is the reference here, and again after the failed load below.
    EXPECT_TRUE(testing::SamePixels(fromMemory, fromFile));

    // Cut short, it is refused from the file as from memory, and the picture loaded before stays.
    testing::WriteFile(folder / "1.png", Bytes(bytes.begin(), bytes.end() - 1000));
    // Loads into the image that already holds the good picture, so the comparison at the end
    // proves it was kept.
    const FileResult cut = LoadImageFile(fromFile, folder / "1.png");
    EXPECT_FALSE(cut.Ok());
    EXPECT_FALSE(cut.reason.empty());
    EXPECT_TRUE(testing::SamePixels(fromMemory, fromFile));
}

// One case for each sample count that WriteLargeUncompressedTiff handles.
INSTANTIATE_TEST_SUITE_P(EveryLayout, LargeUncompressedTiff,
                         ::testing::Values(LargeTiffCase{"Grey", 1, 8}, LargeTiffCase{"Rgb", 3, 24},
                                           LargeTiffCase{"Rgba", 4, 32}),
                         [](const ::testing::TestParamInfo<LargeTiffCase>& info) { return info.param.name; });

}  // namespace
}  // namespace bowmeter
