// The batch's memory budget, with a real program under a real limit: five pictures of 1.5 GiB each, asked
// for five at once under an address-space limit of 4 GiB, are all measured, because each starts only when
// it fits beside those in work. The pictures are small files (one colour throughout), written here.
//
// This test takes a few gigabytes of memory; CMake runs it alone.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void WriteChunk(std::ofstream& file, const char* type, const std::string& data) {
    std::string chunk;
    PutBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4)));
    PutBigEndian(chunk, crc);
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// A white RGB picture of width x height pixels as a PNG file, its rows compressed one at a time.
void WriteWhitePicture(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::ofstream file(path, std::ios::binary);
    file.write("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    WriteChunk(file, "IHDR", header);
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
    std::vector<std::uint8_t> row(1 + std::size_t{width} * 3, 0xFF);
    row[0] = 0;  // no filter
    std::array<std::uint8_t, 1 << 16> out{};
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0) {
                WriteChunk(file, "IDAT", std::string(reinterpret_cast<const char*>(out.data()), produced));
            }
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    WriteChunk(file, "IEND", "");
}

TEST(CliMemoryBudget, PicturesThatFitOnlyOneOrTwoAtATimeAreAllMeasured) {
    if (testing::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    const fs::path folder = fs::temp_directory_path() / ("bowmeter-budget-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // 23000 x 23000 RGB: rows of 69000 bytes, 1.48 GiB of pixels; a file of a few megabytes.
    WriteWhitePicture(folder / "white0.png", 23000, 23000);
    std::vector<std::string> args{"-j", "5"};
    std::string expected;
    std::string expectedErr;  // no failure: only each picture's warning
    for (int i = 0; i < 5; ++i) {
        const fs::path name = folder / ("white" + std::to_string(i) + ".png");
        if (i > 0) {
            fs::create_hard_link(folder / "white0.png", name);
        }
        args.push_back(name.string());
        expected += "No arc found\t" + name.string() + "\n";
        expectedErr += "bowmeter-cli: " + name.string() + ": No arc found (warning: no-arc)\n";
    }
    CliSetting limited;
    limited.addressSpaceLimit = 4 * kGiB;
    const CliRun run = RunCli(args, limited);
    fs::remove_all(folder);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, expectedErr);
    EXPECT_EQ(run.out, expected) << "every picture measured, in input order";
}

// One row of 60 million pixels (180 MB), loaded, measured and saved: the bands and buffers of the load and
// the save are bounded in bytes, so the program takes little more than the picture's own memory.
TEST(CliMemoryBudget, AWidePictureTakesLittleMoreThanItsPixels) {
    const fs::path folder = fs::temp_directory_path() / ("bowmeter-wide-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    constexpr std::uint32_t kWidth = 60000000;
    WriteWhitePicture(folder / "wide.png", kWidth, 1);
    const std::uint64_t pixelBytes = std::uint64_t{kWidth} * 3;
    const CliRun run = RunCli({"-o", (folder / "marked.png").string(), (folder / "wide.png").string()}, {});
    const bool saved = fs::exists(folder / "marked.png");
    fs::remove_all(folder);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(saved);
    EXPECT_LT(run.maxResidentBytes, pixelBytes * 13 / 10 + 64 * (std::uint64_t{1} << 20))
        << "peak " << run.maxResidentBytes / (1 << 20) << " MiB for " << pixelBytes / (1 << 20)
        << " MiB of pixels";
}

}  // namespace
}  // namespace bowmeter::cli
