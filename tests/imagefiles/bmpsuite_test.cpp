// The BMP Suite: every good file loads and reads back pixel by pixel as the manifest says, every bad file
// fails with a reason and leaves the picture loaded before, and every questionable one either loads to a
// reading the manifest gives or is refused with a reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/pixel_formats.h"
#include "imagefiles/image_files.h"
#include "imagefiles/pixels/byte_order.h"
#include "tests/imagefiles/sha256.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

const std::filesystem::path kSuite = BOWMETER_BMPSUITE_DIR;

struct SuiteFile {
    std::string file;
    std::string kind;  // good, questionable, bad
    int width = 0;
    int height = 0;
    std::string rgbaSha256;
    std::string rgbSha256;
    std::string magickRgbaSha256;
};

// One CSV line; fields may be quoted and hold commas.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<SuiteFile> ReadManifest() {
    std::vector<SuiteFile> files;
    std::ifstream in(kSuite / "manifest.csv");
    std::string line;
    // file,class,width,height,bits_per_pixel,compression,header,rgba_sha256,rgb_sha256,agree,refused_by,
    // magick_rgba_sha256,note
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f = SplitCsv(line);
        f.resize(13);
        files.push_back(
            SuiteFile{f[0], f[1], std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), f[7], f[8], f[11]});
    }
    return files;
}

const std::vector<SuiteFile>& Manifest() {
    static const std::vector<SuiteFile> files = ReadManifest();
    return files;
}

const SuiteFile& ManifestEntry(const std::string& file) {
    for (const SuiteFile& entry : Manifest()) {
        if (entry.file == file) {
            return entry;
        }
    }
    throw std::runtime_error(file + " is not in the manifest");
}

// Which of the manifest's readings a file is to load to, where the two decoders behind the manifest do not
// agree (or one refuses it). The README gives the reasons.
enum class Expect {
    kAgreed,   // rgba_sha256 (or rgb_sha256 where only the colours agree): both decoders
    kMagick,   // magick_rgba_sha256: ImageMagick's reading, the picture the suite intends
    kSameAs,   // the agreed reading of another file (`other`)
    kNear,     // no decoder's reading to match: near the agreed reading of `other`, within what the
               // file's narrowest colour channel of `bits` bits can tell apart (alpha not compared)
    kRefused,  // refused with a reason
};

struct Expectation {
    Expect expect;
    const char* other = "";
    const char* why = "";
    int bits = 8;
};

const std::map<std::string, Expectation>& Expectations() {
    static const std::map<std::string, Expectation> table = {
        {"g/pal4rle.bmp", {Expect::kMagick, "", "Pillow misreads RLE4; ImageMagick equals g/pal4.bmp"}},
        {"g/rgb16.bmp",
         {Expect::kMagick, "", "5-5-5 kept; ImageMagick widens 5-bit levels as the picture does"}},
        {"g/rgb16bfdef.bmp", {Expect::kMagick, "", "5-5-5 bit fields, kept"}},
        // 5-6-5 becomes 5-5-5; the levels themselves: SixteenBitLevels below.
        {"g/rgb16-565.bmp", {Expect::kNear, "g/rgb24.bmp", "5-6-5 becomes 5-5-5", 5}},
        {"g/rgb16-565pal.bmp", {Expect::kNear, "g/rgb24.bmp", "5-6-5 becomes 5-5-5", 5}},
        {"g/rgb32bf.bmp", {Expect::kMagick, "", "Pillow refuses the bit-field layout"}},
        {"q/pal4rlecut.bmp", {Expect::kMagick, "", "pixels after an early end take index 0"}},
        {"q/pal8rlecut.bmp", {Expect::kMagick, "", "pixels after an early end take index 0"}},
        {"q/pal4rletrns.bmp", {Expect::kMagick, "", "pixels skipped by jumps take index 0"}},
        {"q/pal8rletrns.bmp", {Expect::kMagick, "", "pixels skipped by jumps take index 0"}},
        {"q/pal8os2v2-16.bmp", {Expect::kMagick, "", "OS/2 2.x 16-byte header; equals g/pal8.bmp"}},
        {"q/pal8os2v2.bmp", {Expect::kSameAs, "g/pal8.bmp", "OS/2 2.x colour tables have 4-byte entries"}},
        {"q/pal8os2v2-sz.bmp", {Expect::kSameAs, "g/pal8.bmp", "OS/2 2.x colour tables have 4-byte entries"}},
        {"q/rgb16faketrns.bmp", {Expect::kMagick, "", "bit 15 of a 5-5-5 word means nothing"}},
        // ImageMagick's readings of the odd bit-field layouts match no plain rule of widening (neither
        // repeated bits, rounding nor flooring), and Pillow refuses them.
        {"q/rgb16-231.bmp", {Expect::kNear, "g/rgb24.bmp", "2-3-1 bit fields become 5-5-5", 1}},
        {"q/rgb16-3103.bmp", {Expect::kNear, "g/rgb24.bmp", "3-10-3 bit fields become 5-5-5", 3}},
        {"q/rgb32-111110.bmp", {Expect::kNear, "g/rgb24.bmp", "11-11-10 bit fields", 8}},
        {"q/rgb32-7187.bmp", {Expect::kNear, "g/rgb24.bmp", "7-18-7 bit fields", 7}},
        {"q/rgb32h52.bmp", {Expect::kMagick, "", "52-byte header; equals g/rgb24.bmp"}},
        {"q/rgba16-1924.bmp", {Expect::kNear, "q/rgba32-1.bmp", "1-9-2-4 bit fields with alpha", 1}},
        {"q/rgba16-4444.bmp", {Expect::kNear, "q/rgba32-1.bmp", "4-4-4-4 bit fields with alpha", 4}},
        {"q/rgba16-5551.bmp", {Expect::kNear, "q/rgba32-1.bmp", "5-5-5-1 bit fields with alpha", 5}},
        {"q/rgba32-2.bmp", {Expect::kMagick, "", "alpha in the low byte"}},
        {"q/rgba32-1010102.bmp", {Expect::kNear, "q/rgba32-1.bmp", "10-10-10-2 bit fields", 8}},
        {"q/rgba32-61754.bmp", {Expect::kNear, "q/rgba32-1.bmp", "6-17-5-4 bit fields", 5}},
        {"q/rgba32-81284.bmp", {Expect::kNear, "q/rgba32-1.bmp", "8-12-8-4 bit fields", 8}},
        {"q/rgba32h56.bmp", {Expect::kMagick, "", "56-byte header with an alpha mask"}},
        {"q/rgba32abf.bmp", {Expect::kSameAs, "q/rgba32-1.bmp", "BI_ALPHABITFIELDS: the masks of rgba32-1"}},
        {"q/pal1huffmsb.bmp", {Expect::kRefused, "", "Huffman 1D compression"}},
        {"q/pal2.bmp", {Expect::kRefused, "", "2 bits per pixel"}},
        {"q/pal2color.bmp", {Expect::kRefused, "", "2 bits per pixel"}},
        {"q/pal8oversizepal.bmp", {Expect::kRefused, "", "300 colour-table entries"}},
        {"q/rgb24jpeg.bmp", {Expect::kRefused, "", "embedded JPEG"}},
        {"q/rgb24png.bmp", {Expect::kRefused, "", "embedded PNG"}},
        {"q/rgb24rle24.bmp", {Expect::kRefused, "", "RLE24 compression"}},
        {"q/rgba64.bmp", {Expect::kRefused, "", "64 bits per pixel"}},
    };
    return table;
}

Expectation ExpectationFor(const SuiteFile& file) {
    if (file.kind == "bad") {
        return {Expect::kRefused, "", "a bad file"};
    }
    if (const auto found = Expectations().find(file.file); found != Expectations().end()) {
        return found->second;
    }
    return {Expect::kAgreed, "", "both decoders agree"};
}

// The picture as the manifest hashes it: rows from the top, R, G, B and A (255 without alpha) per pixel.
std::string RgbaSha256(const WorkingImage& image, bool withAlpha = true) {
    testing::Sha256 hash;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const ColorRef color = image.GetPixel(x, y);
            hash.Update(RedOf(color));
            hash.Update(GreenOf(color));
            hash.Update(BlueOf(color));
            if (withAlpha) {
                hash.Update(image.HasAlpha() ? testing::AlphaAt(image, x, y) : std::uint8_t{255});
            }
        }
    }
    return hash.HexDigest();
}

// Over the pixels that are not fully transparent in either picture: a transparent pixel's colour is not
// seen, and files of 1-bit alpha store none for it.
int LargestColourDifference(const WorkingImage& a, const WorkingImage& b) {
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if ((a.HasAlpha() && testing::AlphaAt(a, x, y) == 0) ||
                (b.HasAlpha() && testing::AlphaAt(b, x, y) == 0)) {
                continue;
            }
            const ColorRef ca = a.GetPixel(x, y);
            const ColorRef cb = b.GetPixel(x, y);
            largest = std::max({largest, std::abs(RedOf(ca) - RedOf(cb)), std::abs(GreenOf(ca) - GreenOf(cb)),
                                std::abs(BlueOf(ca) - BlueOf(cb))});
        }
    }
    return largest;
}

TEST(BmpSuite, ManifestIsThere) {
    ASSERT_EQ(Manifest().size(), 90U) << "manifest.csv missing or short in " << kSuite;
}

TEST(BmpSuite, EveryListedExpectationNamesAFileOfTheSuite) {
    for (const auto& [file, expectation] : Expectations()) {
        EXPECT_NO_THROW((void)ManifestEntry(file)) << file;
        if (expectation.expect == Expect::kSameAs) {
            EXPECT_NO_THROW((void)ManifestEntry(expectation.other)) << expectation.other;
        }
    }
}

void PrintTo(const SuiteFile& file, std::ostream* out) { *out << file.file; }

class BmpSuiteFile : public ::testing::TestWithParam<SuiteFile> {};

std::string TestName(const ::testing::TestParamInfo<SuiteFile>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.'));
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

TEST_P(BmpSuiteFile, LoadsAsTheManifestSays) {
    const SuiteFile& entry = GetParam();
    const Expectation expectation = ExpectationFor(entry);
    WorkingImage image;
    // A picture loaded before, to be kept by a refusal.
    ASSERT_TRUE(LoadImageFile(image, kSuite / "g/rgb24.bmp").Ok());
    const std::string before = RgbaSha256(image);
    const FileResult result = LoadImageFile(image, kSuite / entry.file);

    if (expectation.expect == Expect::kRefused) {
        EXPECT_FALSE(result.Ok()) << entry.file << " loaded although it is " << expectation.why;
        EXPECT_EQ(result.code, kEFail);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(image.Depth(), 24);
        EXPECT_EQ(RgbaSha256(image), before) << entry.file << ": the picture loaded before is gone";
        return;
    }
    ASSERT_TRUE(result.Ok()) << result.Message() << " (" << expectation.why << ")";
    ASSERT_EQ(image.Width(), entry.width);
    ASSERT_EQ(image.Height(), entry.height);
    switch (expectation.expect) {
        case Expect::kAgreed:
            if (!entry.rgbaSha256.empty()) {
                EXPECT_EQ(RgbaSha256(image), entry.rgbaSha256) << entry.file << ", depth " << image.Depth();
            } else {
                ASSERT_FALSE(entry.rgbSha256.empty()) << entry.file << " has no agreed reading: list it";
                EXPECT_EQ(RgbaSha256(image, false), entry.rgbSha256) << entry.file;
            }
            break;
        case Expect::kMagick:
            ASSERT_FALSE(entry.magickRgbaSha256.empty()) << entry.file;
            EXPECT_EQ(RgbaSha256(image), entry.magickRgbaSha256)
                << entry.file << ", depth " << image.Depth() << ": " << expectation.why;
            break;
        case Expect::kSameAs:
            EXPECT_EQ(RgbaSha256(image), ManifestEntry(expectation.other).rgbaSha256)
                << entry.file << ": " << expectation.why;
            break;
        case Expect::kNear: {
            WorkingImage reference;
            ASSERT_TRUE(LoadImageFile(reference, kSuite / expectation.other).Ok());
            ASSERT_EQ(RgbaSha256(reference), ManifestEntry(expectation.other).rgbaSha256);
            // A level of n bits stands for 255 / (2^n - 1) steps; the 5-bit levels of a 16-bit picture
            // add their own step of 8.
            const int tolerance = 255 / ((1 << expectation.bits) - 1) + (image.Depth() == 16 ? 8 : 0);
            EXPECT_LE(LargestColourDifference(image, reference), tolerance)
                << entry.file << ": " << expectation.why;
            break;
        }
        case Expect::kRefused:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpSuiteFile, ::testing::ValuesIn(Manifest()), TestName);

}  // namespace
}  // namespace bowmeter
