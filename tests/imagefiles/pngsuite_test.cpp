// The PNG conformance suite: every valid file loads and reads back pixel by pixel as the manifest says;
// every damaged file fails with a reason and leaves the picture that was loaded before.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::PictureSha256;

// The folder is compiled in as a macro; the manifest and the pictures are both looked up under it.
const std::filesystem::path kSuite = BOWMETER_PNGSUITE_DIR;

// One line of the manifest. For a damaged file only the name and `valid` are used by the tests;
// the size and the hashes matter for files that must load.
struct SuiteFile {
    std::string file;
    bool valid = false;
    int width = 0;
    int height = 0;
    // Hash of the pixels with alpha, compared when the loaded picture has alpha; the one below
    // covers colour alone.
    std::string rgbaSha256;
    std::string rgbSha256;
};

// Splits each line at its commas without any quoting, so a field cannot hold a comma itself. If
// the manifest cannot be opened, the reads fail at once and the list is empty, which the
// ManifestIsThere test turns into a failure.
std::vector<SuiteFile> ReadManifest() {
    std::vector<SuiteFile> files;
    std::ifstream in(kSuite / "manifest.csv");
    std::string line;
    std::getline(in, line);  // file,valid,width,height,colour_type,bit_depth,interlaced,has_trns,rgba,rgb
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        std::string field;
        while (std::getline(row, field, ',')) {
            fields.push_back(field);
        }
        // Reading up to a comma yields no last field when the line ends in one: "a,b," gives two
        // fields, not three. Padding to ten keeps the indices up to 9 valid for lines whose hashes
        // are empty.
        fields.resize(10);
        // Columns 4 to 7 are passed over. An empty width or height becomes 0, as atoi finds no
        // digits.
        files.push_back(SuiteFile{fields[0], fields[1] == "1", std::atoi(fields[2].c_str()),
                                  std::atoi(fields[3].c_str()), fields[8], fields[9]});
    }
    return files;
}

const std::vector<SuiteFile>& Manifest() {
    // Read on the first call and kept until the program ends, so the returned reference stays
    // valid and the count check sees the same list as the file tests.
    static const std::vector<SuiteFile> files = ReadManifest();
    return files;
}

TEST(PngSuite, ManifestIsThere) {
    // Without it the tables below would be empty and prove nothing.
    ASSERT_GE(Manifest().size(), 175U) << "manifest.csv missing or short in " << kSuite;
}

class PngSuiteFile : public ::testing::TestWithParam<SuiteFile> {};

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test.
// "basn2c08.png" becomes "basn2c08"; without a dot, find gives npos and the whole name is taken.
std::string TestName(const ::testing::TestParamInfo<SuiteFile>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // above 127 may have.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

TEST_P(PngSuiteFile, LoadsAsTheManifestSays) {
    const SuiteFile& expected = GetParam();
    WorkingImage image;
    if (expected.valid) {
        const FileResult result = LoadImageFile(image, kSuite / expected.file);
        ASSERT_TRUE(result.Ok()) << result.Message();
        EXPECT_TRUE(result.reason.empty());
        ASSERT_EQ(image.Width(), expected.width);
        ASSERT_EQ(image.Height(), expected.height);
        // Indexed pictures and pictures without alpha compare by colour alone; the rest with alpha too.
        const bool withAlpha = image.HasAlpha();
        // The choice follows what the loader produced, so a palette file whose transparency was
        // dropped is held to its colours only.
        const std::string& want = withAlpha ? expected.rgbaSha256 : expected.rgbSha256;
        const ColorRef topLeft = image.GetPixel(0, 0);
        EXPECT_EQ(PictureSha256(image, withAlpha), want)
            << expected.file << ": depth " << image.Depth() << (withAlpha ? " with alpha" : "")
            << ", top-left pixel 0x" << std::hex << topLeft;
    } else {
        // A picture loaded before stays when the damaged file fails.
        ASSERT_TRUE(LoadImageFile(image, kSuite / "basn2c08.png").Ok());
        // Taken before the failing load, so that the comparison at the end covers every pixel and
        // not just the size.
        const std::string before = PictureSha256(image, false);
        const FileResult result = LoadImageFile(image, kSuite / expected.file);
        EXPECT_FALSE(result.Ok()) << expected.file << " loaded although it is damaged";
        EXPECT_EQ(result.code, kEFail);
        EXPECT_FALSE(result.reason.empty());
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // message must name the file before it gives the reason.
        EXPECT_EQ(result.Message().rfind("Cannot open " + (kSuite / expected.file).string() + ": ", 0), 0U)
            << result.Message();
        // Width and depth of basn2c08.png, the picture loaded first.
        EXPECT_EQ(image.Width(), 32);
        EXPECT_EQ(image.Depth(), 24);
        EXPECT_EQ(PictureSha256(image, false), before);
    }
}

// Makes one test per manifest line, so a failure names its file and the others still run.
INSTANTIATE_TEST_SUITE_P(Manifest, PngSuiteFile, ::testing::ValuesIn(Manifest()), TestName);

// The decided conversions, one file of each kind: what the picture becomes.
struct KindCase {
    const char* file;
    // Put into the failure message, to say which rule the case stands for.
    const char* shows;
    int depth;
    bool hasAlpha;
};

TEST(PngSuiteKinds, BecomeTheDecidedDepths) {
    const KindCase cases[] = {
        {"basn3p01.png", "1-bit palette stays 1-bit indexed", 1, false},
        {"basn3p02.png", "2-bit palette widens to 4-bit indexed", 4, false},
        {"basn3p04.png", "4-bit palette stays 4-bit indexed", 4, false},
        {"basn3p08.png", "8-bit palette stays 8-bit indexed", 8, false},
        {"tbbn3p08.png", "palette transparency is dropped", 8, false},
        {"basn0g01.png", "1-bit grey becomes 1-bit indexed", 1, false},
        {"basn0g02.png", "2-bit grey widens to 4-bit indexed", 4, false},
        {"basn0g04.png", "4-bit grey becomes 4-bit indexed", 4, false},
        {"basn0g08.png", "8-bit grey becomes 8-bit indexed", 8, false},
        {"basn0g16.png", "16-bit grey becomes 32 bits without alpha", 32, false},
        {"tbbn0g04.png", "a grey tRNS key gives alpha", 32, true},
        {"basn2c08.png", "8-bit RGB becomes 24 bits", 24, false},
        {"basn2c16.png", "16-bit RGB becomes 32 bits without alpha", 32, false},
        {"tbrn2c08.png", "an RGB tRNS key gives alpha", 32, true},
        {"basn4a08.png", "grey+alpha gives 32 bits with alpha", 32, true},
        {"basn6a08.png", "RGBA gives 32 bits with alpha", 32, true},
        {"basn6a16.png", "16-bit RGBA gives 32 bits with alpha", 32, true},
        {"basi3p02.png", "an interlaced file follows the same table", 4, false},
    };
    for (const KindCase& c : cases) {
        WorkingImage image;
        const FileResult result = LoadImageFile(image, kSuite / c.file);
        // Fatal, as depth and alpha mean nothing after a failed load; the checks below are not, so
        // one wrong conversion does not hide the next.
        ASSERT_TRUE(result.Ok()) << c.file << ": " << result.Message();
        EXPECT_EQ(image.Depth(), c.depth) << c.file << ": " << c.shows;
        EXPECT_EQ(image.HasAlpha(), c.hasAlpha) << c.file << ": " << c.shows;
    }
}

TEST(PngSuiteKinds, GreyPicturesGetAGreyRamp) {
    WorkingImage image;
    ASSERT_TRUE(LoadImageFile(image, kSuite / "basn0g02.png").Ok());
    // Four grey levels at indices 0 to 3 of the 4-bit table; the rest stays black.
    EXPECT_EQ(ColorOf(image.Colors().entries[0]), 0x000000U);
    // Two bits give levels 0 to 3, stretched to the full range in steps of 255 / 3 = 85, or 0x55:
    // level 2 becomes 170, or 0xAA.
    EXPECT_EQ(ColorOf(image.Colors().entries[1]), 0x555555U);
    EXPECT_EQ(ColorOf(image.Colors().entries[2]), 0xAAAAAAU);
    EXPECT_EQ(ColorOf(image.Colors().entries[3]), 0xFFFFFFU);
    EXPECT_EQ(ColorOf(image.Colors().entries[4]), 0x000000U);
}

}  // namespace
}  // namespace bowmeter
