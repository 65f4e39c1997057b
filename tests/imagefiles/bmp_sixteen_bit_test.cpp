// 16-bit BMP files keep 16 bits: 5-5-5 words as they are, 5-6-5 ones converted to 5-5-5 by dropping
// green's lowest bit. Compared by the levels: the test reads each file's words itself, checks that its
// reading widened as a manifest's decoder widens gives that manifest's hash, and then wants exactly those
// levels (green's top 5 bits) in the picture.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/pixel_formats.h"
#include "imagefiles/image_files.h"
#include "imagefiles/pixels/byte_order.h"
#include "tests/imagefiles/sha256.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::Bytes;
using testing::ReadFile;

const std::filesystem::path kBmpSuite = BOWMETER_BMPSUITE_DIR;
const std::filesystem::path kFormats = BOWMETER_FORMATS_DIR;

// The value of column `column` in the manifest row of `file` (fields hold no commas before the notes).
std::string ManifestField(const std::filesystem::path& manifest, const std::string& file, int column) {
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(file + ",", 0) != 0) {
            continue;
        }
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        return column < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(column)] : "";
    }
    return "";
}

// How the manifest's decoder widens a level of n bits to 8.
enum class Widening { kRepeatBits, kFloor };

int Widen(int level, int bits, Widening widening) {
    if (widening == Widening::kFloor) {
        return level * 255 / ((1 << bits) - 1);
    }
    return (level << (8 - bits)) | (level >> (2 * bits - 8));
}

struct Channel {
    std::uint32_t mask;
    int shift;
    int bits;
};

struct SixteenBitCase {
    const char* name;
    std::filesystem::path file;
    std::filesystem::path manifest;
    const char* manifestName;
    int hashColumn;
    Widening widening;
    Channel red, green, blue;
};

void PrintTo(const SixteenBitCase& c, std::ostream* out) { *out << c.name; }

class SixteenBitLevels : public ::testing::TestWithParam<SixteenBitCase> {};

TEST_P(SixteenBitLevels, AreKeptAtFiveBitsEach) {
    const SixteenBitCase& c = GetParam();
    const Bytes file = ReadFile(c.file);
    const std::uint32_t pixelOffset = LoadLittleEndian32(file.data() + 10);
    const auto width = static_cast<int>(LoadLittleEndian32(file.data() + 18));
    const auto height = static_cast<int>(LoadLittleEndian32(file.data() + 22));  // bottom-up
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 16 + 31) / 32 * 4;
    ASSERT_GE(file.size(), pixelOffset + rowBytes * static_cast<std::size_t>(height));

    WorkingImage image;
    const FileResult result = LoadImageFile(image, c.file);
    ASSERT_TRUE(result.Ok()) << result.Message();
    ASSERT_EQ(image.Depth(), 16);
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);

    testing::Sha256 hash;
    int wrong = 0;
    std::string firstWrong;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* stored =
            file.data() + pixelOffset + rowBytes * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = LoadLittleEndian16(stored + 2 * x);
            std::uint32_t expected = 0;
            for (const Channel& channel : {c.red, c.green, c.blue}) {
                const int level = static_cast<int>((word & channel.mask) >> channel.shift);
                hash.Update(static_cast<std::uint8_t>(Widen(level, channel.bits, c.widening)));
                expected = (expected << 5) | static_cast<std::uint32_t>(level >> (channel.bits - 5));
            }
            hash.Update(std::uint8_t{255});
            const std::uint32_t got = Format16::WordAt(image.Row(y), x) & 0x7FFF;
            if (got != expected && wrong++ == 0) {
                firstWrong = "(" + std::to_string(x) + ", " + std::to_string(y) +
                             "): " + std::to_string(got) + " instead of " + std::to_string(expected);
            }
        }
    }
    // The test's own reading of the file is the one behind the manifest...
    EXPECT_EQ(hash.HexDigest(), ManifestField(c.manifest, c.manifestName, c.hashColumn));
    // ...and the picture holds its levels.
    EXPECT_EQ(wrong, 0) << "first at " << firstWrong;
}

constexpr Channel kRed555{0x7C00, 10, 5};
constexpr Channel kGreen555{0x03E0, 5, 5};
constexpr Channel kRed565{0xF800, 11, 5};
constexpr Channel kGreen565{0x07E0, 5, 6};
constexpr Channel kBlue{0x001F, 0, 5};

INSTANTIATE_TEST_SUITE_P(
    Files, SixteenBitLevels,
    ::testing::Values(
        // The BMP Suite's manifest gives ImageMagick's reading (bits repeated) for these.
        SixteenBitCase{"Suite555", kBmpSuite / "g/rgb16.bmp", kBmpSuite / "manifest.csv", "g/rgb16.bmp", 11,
                       Widening::kRepeatBits, kRed555, kGreen555, kBlue},
        SixteenBitCase{"Suite565", kBmpSuite / "g/rgb16-565.bmp", kBmpSuite / "manifest.csv",
                       "g/rgb16-565.bmp", 11, Widening::kRepeatBits, kRed565, kGreen565, kBlue},
        SixteenBitCase{"Suite565WithTable", kBmpSuite / "g/rgb16-565pal.bmp", kBmpSuite / "manifest.csv",
                       "g/rgb16-565pal.bmp", 11, Widening::kRepeatBits, kRed565, kGreen565, kBlue},
        // The formats manifest gives Pillow's reading (v * 255 / max, floored).
        SixteenBitCase{"ImageMagick555", kFormats / "bmp_rgb555_im.bmp", kFormats / "manifest.csv",
                       "bmp_rgb555_im.bmp", 8, Widening::kFloor, kRed555, kGreen555, kBlue},
        SixteenBitCase{"ImageMagick565", kFormats / "bmp_rgb565_im.bmp", kFormats / "manifest.csv",
                       "bmp_rgb565_im.bmp", 8, Widening::kFloor, kRed565, kGreen565, kBlue}),
    [](const ::testing::TestParamInfo<SixteenBitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bowmeter
