// What each codec plans for a load and a save against what the program takes: for every format and kind
// of file, a generated picture of a dark arc on a noisy light ground (12 megapixels) is measured by the
// built bowmeter-cli in a child process under an address-space limit, and its peak resident memory stays
// within the plan (the header peek's picture and load, the encoder's save) plus a stated slack, and the
// picture is measured. The files are written here (in a child process, so that this process stays small): by
// the program's own encoders where they write that kind, else with libjpeg (progressive), libtiff (tiles) and
// libwebp (lossy).
//
// The rows take up to some hundreds of megabytes each; CMake runs them alone.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/image_header_peek.h"
#include "tests/cli/cli_run.h"
#include "tests/imagefiles/child_process.h"
#include "tests/support/drawn_picture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::CliSetting;
using testing::RunCli;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The program itself besides any picture (its code, libraries, heaps and the measurement's rows and
// results: some 8 MB at -j 1 on a small picture) and what a plan may miss of a library's small buffers.
constexpr std::uint64_t kSlackBytes = 24 * kMiB;

// A dark parabola three pixels thick on a light ground with noise (never dark), so that the encoders
// have real work and the chain method finds the arc.
void DrawArcPicture(WorkingImage& picture) {
    ASSERT_TRUE(picture.Create(kWidth, kHeight, 24));
    bowmeter::testing::DrawPixels(picture, [](int x, int y, std::uint32_t noise) -> std::uint32_t {
        const double u = (x - kWidth / 2.0) / (kWidth / 2.0);
        const int arc = static_cast<int>(kHeight / 3.0 + u * u * kHeight / 3.0);
        if (y >= arc && y < arc + 3) {
            return 0;
        }
        const std::uint32_t grey = 170 + noise % 80;
        return grey | grey << 8 | grey << 16;
    });
}

// The picture's rows as RGB samples, top row first.
std::vector<std::uint8_t> RgbRows(const WorkingImage& picture) {
    std::vector<std::uint8_t> rgb(std::size_t{3} * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
            rgb[at] = row[3 * x + 2];
            rgb[at + 1] = row[3 * x + 1];
            rgb[at + 2] = row[3 * x];
        }
    }
    return rgb;
}

void WriteProgressiveJpeg(const WorkingImage& picture, const fs::path& path) {
    std::vector<std::uint8_t> rgb = RgbRows(picture);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Full-resolution chroma: the coefficients that the decoding keeps (2 bytes for each sample of each
    // component) are twice the picture's pixels.
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + std::size_t{info.next_scanline} * 3 * kWidth;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    ASSERT_EQ(std::fclose(file), 0);
}

void WriteTiledTiff(const WorkingImage& picture, const fs::path& path) {
    std::vector<std::uint8_t> rgb = RgbRows(picture);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    constexpr std::uint32_t kTile = 256;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> tile(std::size_t{3} * kTile * kTile);
    for (std::uint32_t y = 0; y < kHeight; y += kTile) {
        for (std::uint32_t x = 0; x < kWidth; x += kTile) {
            std::fill(tile.begin(), tile.end(), 0);
            for (std::uint32_t r = 0; r < kTile && y + r < kHeight; ++r) {
                for (std::uint32_t c = 0; c < kTile && x + c < kWidth; ++c) {
                    for (int s = 0; s < 3; ++s) {
                        tile[(std::size_t{r} * kTile + c) * 3 + static_cast<std::size_t>(s)] =
                            rgb[((std::size_t{y} + r) * kWidth + x + c) * 3 + static_cast<std::size_t>(s)];
                    }
                }
            }
            ASSERT_GE(TIFFWriteTile(tiff, tile.data(), x, y, 0, 0), 0);
        }
    }
    TIFFClose(tiff);
}

void WriteLossyWebP(const WorkingImage& picture, const fs::path& path) {
    std::uint8_t* out = nullptr;
    const std::size_t size =
        WebPEncodeBGR(picture.Bits(), kWidth, kHeight, static_cast<int>(picture.Pitch()), 85, &out);
    ASSERT_GT(size, 0U);
    bowmeter::testing::WriteFile(path, bowmeter::testing::Bytes(out, out + size));
    WebPFree(out);
}

enum class Writer { Own, ProgressiveJpeg, TiledTiff, LossyWebP };

struct PlanRow {
    const char* shows;
    const char* input;  // the file name, whose extension picks the own encoder
    Writer writer;
    const char* output;  // the marked picture's name; nullptr: no save
};

const PlanRow kRows[] = {
    {"PNG load", "in.png", Writer::Own, nullptr},
    {"PNG save", "in.png", Writer::Own, "out.png"},
    {"BMP load", "in.bmp", Writer::Own, nullptr},
    {"BMP save", "in.png", Writer::Own, "out.bmp"},
    {"JPEG baseline load", "in.jpg", Writer::Own, nullptr},
    {"JPEG progressive load", "in.jpg", Writer::ProgressiveJpeg, nullptr},
    {"JPEG save", "in.png", Writer::Own, "out.jpg"},
    {"TIFF strips load", "in.tif", Writer::Own, nullptr},
    {"TIFF tiles load", "in.tif", Writer::TiledTiff, nullptr},
    {"TIFF save", "in.png", Writer::Own, "out.tif"},
    {"GIF load", "in.gif", Writer::Own, nullptr},
    {"GIF save", "in.png", Writer::Own, "out.gif"},
    {"WebP lossy load", "in.webp", Writer::LossyWebP, nullptr},
    {"WebP lossless load", "in.webp", Writer::Own, nullptr},
    {"WebP lossless save", "in.png", Writer::Own, "out.webp"},
};

void PrintTo(const PlanRow& row, std::ostream* out) { *out << row.shows; }

class CodecPlan : public ::testing::TestWithParam<PlanRow> {};

TEST_P(CodecPlan, ThePeakStaysWithinThePlanAndThePictureIsMeasured) {
    if (testing::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    const PlanRow& row = GetParam();
    const bowmeter::testing::TemporaryFolder folder;
    const fs::path input = folder / row.input;
    // Written in a child process: a child's peak memory counts that of the process it was started from (the
    // kernel keeps the peak across exec), so this process stays small.
    const bowmeter::testing::ChildOutcome written = bowmeter::testing::RunInChild([&]() -> std::string {
        WorkingImage picture;
        DrawArcPicture(picture);
        switch (row.writer) {
            case Writer::Own:
                return SaveImageFile(picture, input).Ok() ? "" : "not saved";
            case Writer::ProgressiveJpeg:
                WriteProgressiveJpeg(picture, input);
                break;
            case Writer::TiledTiff:
                WriteTiledTiff(picture, input);
                break;
            case Writer::LossyWebP:
                WriteLossyWebP(picture, input);
                break;
        }
        return ::testing::Test::HasFailure() ? "not written" : "";
    });
    ASSERT_TRUE(written.ended);
    ASSERT_EQ(written.text, "");
    // -j 1: the picture is loaded and saved on one thread, as the plan below is made.
    const std::optional<PeekedFile> peeked = PeekImageFile(input, 1);
    ASSERT_TRUE(peeked.has_value());
    ASSERT_TRUE(peeked->picture.has_value()) << "the header declares the picture";
    EXPECT_EQ(peeked->picture->width, std::uint32_t{kWidth});
    EXPECT_EQ(peeked->picture->height, std::uint32_t{kHeight});
    std::uint64_t plan = peeked->picture->pixelBytes + peeked->loadWorkingBytes;
    std::vector<std::string> args{"-j", "1"};
    if (row.output != nullptr) {
        plan += SaveWorkingBytes(folder / row.output, *peeked->picture, 1);
        args.insert(args.end(), {"-o", (folder / row.output).string()});
    }
    args.push_back(input.string());
    CliSetting limited;
    limited.addressSpaceLimit = plan + (std::uint64_t{1} << 30);
    const CliRun run = RunCli(args, limited);
    std::printf("%-22s plan %6.1f MiB, peak %6.1f MiB\n", row.shows, static_cast<double>(plan) / kMiB,
                static_cast<double>(run.maxResidentBytes) / kMiB);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(" mM\t"), std::string::npos) << "the arc measured: " << run.out;
    if (row.output != nullptr) {
        WorkingImage marked;
        EXPECT_TRUE(LoadImageFile(marked, folder / row.output).Ok()) << "the marked picture was saved";
    }
    EXPECT_LE(run.maxResidentBytes, plan + kSlackBytes)
        << "peak " << run.maxResidentBytes / kMiB << " MiB, plan " << plan / kMiB << " MiB";
    // A plan far above what the picture takes would hold the other pictures of a batch back.
    EXPECT_LE(plan, 3 * run.maxResidentBytes + 64 * kMiB)
        << "peak " << run.maxResidentBytes / kMiB << " MiB, plan " << plan / kMiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecPlan, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PlanRow>& info) {
                             std::string name = info.param.shows;
                             for (char& c : name) {
                                 if (c == ' ') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace bowmeter::cli
