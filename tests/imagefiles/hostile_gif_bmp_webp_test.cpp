// Hostile GIF, BMP and WebP files and hostile reads: headers that declare gigabytes around a pixel of data,
// or none, and files whose header is damaged before gigabytes of filler. Each is refused with its reason
// in a child process under an address-space limit of 256 MiB, where the picture, or the whole file in
// memory, cannot be had; and the same kinds of picture, covered by their data, still load.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>

#include "imagefiles/image_files.h"
#include "tests/imagefiles/child_process.h"
#include "tests/imagefiles/hostile_gif_bmp_webp_files.h"
#include "tests/imagefiles/hostile_jpeg_tiff_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::AnimatedWebP;
using testing::Bytes;
using testing::OnePixelGif;
using testing::RunInChild;
using testing::RunLengthBmp;
using testing::TemporaryFolder;
using testing::WriteFile;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;  // its shadow memory needs terabytes of address space
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Runs `work` in a child whose address space is limited to 256 MiB (but under AddressSanitizer).
testing::ChildOutcome RunLimited(const std::function<std::string()>& work) {
    return RunInChild([&] {
        if (!kUnderAddressSanitizer) {
            const rlimit limit{256 * kMiB, 256 * kMiB};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        return work();
    });
}

std::string LoadReason(const std::filesystem::path& path) {
    WorkingImage image;
    const FileResult result = LoadImageFile(image, path);
    return result.Ok() ? "loaded " + std::to_string(image.Width()) + " x " + std::to_string(image.Height())
                       : result.reason;
}

TEST(HostileFiles, PicturesTheirDataCannotCoverAreRefusedBeforeAnyMemoryIsGiven) {
    const struct {
        const char* shows;
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"an animated WebP canvas of 16384 x 16384 around a frame of one pixel", "canvas.webp",
         AnimatedWebP(16384, 16384, 0, 0, 1, 1, 0xFF0000FF, true),
         "damaged: the first frame covers 1 x 1 of the 16384 x 16384 pixels of its canvas"},
        {"a GIF frame far outside its screen of 1 x 1", "far.gif", OnePixelGif(1, 1, 65534, 65534),
         "damaged: the first frame of 1 x 1 pixels at (65534, 65534) lies far outside its screen of 1 x 1"},
        {"a GIF screen of 65535 x 65535 of background", "background.gif", OnePixelGif(65535, 65535, 0, 0),
         "damaged: the first frame covers 1 x 1 of the 65535 x 65535 pixels of its screen"},
        {"an RLE8 code that ends at once", "rle8.bmp", RunLengthBmp(8, 65535, 65535, {0, 1}),
         "damaged: the data covers 0 of 65535 rows"},
        {"an RLE4 code that ends at once", "rle4.bmp", RunLengthBmp(4, 65535, 65535, {0, 1}),
         "damaged: the data covers 0 of 65535 rows"},
        {"an RLE8 code that jumps to the top", "jumps.bmp",
         [] {
             Bytes code;
             for (int i = 0; i < 257; ++i) {
                 code.insert(code.end(), {0, 2, 0, 255});  // a jump up 255 rows
             }
             code.insert(code.end(), {0, 1});
             return RunLengthBmp(8, 65535, 65535, code);
         }(),
         "damaged: the data covers 0 of 65535 rows"},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_LT(c.file.size(), 4096U);
        WriteFile(folder / c.name, c.file);
        const testing::ChildOutcome outcome = RunLimited([&] { return LoadReason(folder / c.name); });
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.text, c.reason);
        EXPECT_LT(outcome.residentGrowth, 32 * kMiB);
    }
}

// The same kinds of file, with as much data as their picture needs or a small picture around a frame.
TEST(HostileFiles, PicturesTheirDataCoversStillLoad) {
    Bytes rows;  // an RLE8 code of 64 rows of 64 pixels of index 255
    for (int y = 0; y < 64; ++y) {
        rows.insert(rows.end(), {64, 255, 0, 0});
    }
    rows.insert(rows.end(), {0, 1});
    const struct {
        const char* shows;
        const char* name;
        Bytes file;
        const char* result;
    } cases[] = {
        {"a WebP canvas of 4096 x 4096 around a frame of one pixel", "canvas.webp",
         AnimatedWebP(4096, 4096, 0, 0, 1, 1, 0xFF0000FF, true), "loaded 4096 x 4096"},
        {"a GIF screen of 4096 x 4096 around a frame of one pixel", "screen.gif",
         OnePixelGif(4096, 4096, 0, 0), "loaded 4096 x 4096"},
        {"a GIF frame just past its screen", "past.gif", OnePixelGif(100, 100, 100, 100), "loaded 101 x 101"},
        {"an RLE8 code that sets every row", "rows.bmp", RunLengthBmp(8, 64, 64, rows), "loaded 64 x 64"},
        {"an RLE8 code that ends at once in a small picture", "empty.bmp", RunLengthBmp(8, 64, 64, {0, 1}),
         "loaded 64 x 64"},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        WriteFile(folder / c.name, c.file);
        EXPECT_EQ(LoadReason(folder / c.name), c.result);
    }
}

// The first frame of an animation is decoded into its rectangle of the canvas, the rest transparent black.
TEST(HostileFiles, AnAnimationsFirstFrameLandsAtItsPlaceOnTheCanvas) {
    const TemporaryFolder folder;
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        WriteFile(folder / "frame.webp", AnimatedWebP(10, 8, 4, 2, 3, 5, 0xFF3366CC, alpha));  // BGRA
        WorkingImage image;
        const FileResult result = LoadImageFile(image, folder / "frame.webp");
        ASSERT_TRUE(result.Ok()) << result.Message();
        ASSERT_EQ(image.Width(), 10);
        ASSERT_EQ(image.Height(), 8);
        EXPECT_EQ(image.Depth(), alpha ? 32 : 24);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= 4 && x < 7 && y >= 2 && y < 7;
                EXPECT_EQ(image.GetPixel(x, y), inside ? MakeColor(0x33, 0x66, 0xCC) : MakeColor(0, 0, 0))
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

// giflib refuses a minimum code size over 8 as a failed read; the file is whole, and the reason says why.
TEST(HostileFiles, AGifCodeSizeOfElevenIsRefusedForWhatItIs) {
    const TemporaryFolder folder;
    WriteFile(folder / "code.gif", OnePixelGif(1, 1, 0, 0, 11));
    EXPECT_EQ(LoadReason(folder / "code.gif"),
              "damaged: an LZW minimum code size of 11 bits, more than the 8 bits of a GIF pixel");
    WriteFile(folder / "code.gif", OnePixelGif(1, 1, 0, 0, 2));
    EXPECT_EQ(LoadReason(folder / "code.gif"), "loaded 1 x 1");
}

// A 3 GiB file whose header is already damaged or declares a picture over the limit (the rest a hole of
// zeros, which costs no disk): refused by its first bytes, never read whole.
TEST(HostileFiles, AHugeFileWithADamagedHeaderIsRefusedByItsHeader) {
    const struct {
        const char* name;
        Bytes start;
        const char* reason;
    } cases[] = {
        {"huge.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "damaged: invalid IHDR chunk size"},
        {"huge.gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "damaged: wrong record type detected"},
        {"huge.webp", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0xC0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'},
         "damaged: the WebP data is not valid"},
        {"huge.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xD8}, "damaged: invalid JPEG file structure: two SOI markers"},
        {"huge-marker.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xF0, 0, 2}, "damaged: unsupported marker type 0xf0"},
        // A frame header of 60000 x 60000 pixels, the zeros after it no marker: the scan header is never
        // reached within the head, the size already is.
        {"huge-frame.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 17,   8, 0xEA, 0x60, 0xEA, 0x60,
                                 3,    1,    0x11, 0,    2, 0x11, 0, 3,    0x11, 0},
         "too large: 60000 x 60000 pixels need 10.1 GiB, the limit is 4.0 GiB"},
        {"huge.tif", Bytes{'I', 'I', 42, 0, 4, 0, 0, 0},
         "damaged: the first directory's offset 4 lies within the header of 8 bytes"},
        {"huge-far.tif", Bytes{'M', 'M', 0, 42, 0xF0, 0, 0, 0},
         "damaged: the first directory's offset 4026531840 lies outside the file of 3221225472 bytes"},
        {"huge.btf", Bytes{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0},
         "damaged: a BigTIFF header with offsets of 4 bytes instead of 8"},
        {"huge-empty.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0},
         "damaged: the first directory holds no entries"},
        // LZW strips, which are never read straight from the file.
        {"huge-page.tif", testing::BuildTiff({.width = 200000, .height = 200000, .compression = 5}),
         "too large: 200000 x 200000 pixels need 37.3 GiB, the limit is 4.0 GiB"},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes start = c.start;
        start.resize(std::max<std::size_t>(start.size(), 64), 0);
        WriteFile(folder / c.name, start);
        std::filesystem::resize_file(folder / c.name, std::uint64_t{3} << 30);
        const testing::ChildOutcome outcome = RunLimited([&] { return LoadReason(folder / c.name); });
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.text, c.reason);
        EXPECT_LT(outcome.residentGrowth, 32 * kMiB);
    }
}

// The file-size gate before decoding is the codec's, told by the file's first bytes: at a limit of
// 64 MiB, a 16-bit RGBA TIFF of 4000 x 4000 pixels (a working picture of 61 MiB) stored uncompressed
// takes 122 MiB, more than any PNG of a picture within the limit can hold, and loads; a file past the
// TIFF's own bound, a PNG past PNG's and a BMP past BMP's (twice the picture: run-length data may take
// that) are refused before they are read.
TEST(HostileFiles, AFileIsMeasuredAgainstTheLargestFileItsCodecCanNeed) {
    CodecSettings options;
    options.maxPixelBytes = 64 * kMiB;
    const std::uint64_t pixels16 = std::uint64_t{4000} * 4000 * 8;
    const Bytes tiff = testing::BuildTiff({.width = 4000,
                                           .height = 4000,
                                           .bitsPerSample = 16,
                                           .byteCount = static_cast<std::uint32_t>(pixels16),
                                           .stored = 0,
                                           .samplesPerPixel = 4});
    Bytes png = testing::PngSignature();
    testing::AppendChunk(png, "IHDR", testing::IhdrData(100, 100, 8, 0));
    const auto little32 = [](std::uint32_t value) {
        return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    for (const Bytes& field :
         {little32(4000), little32(4000), Bytes{1, 0, 32, 0}, little32(0), little32(0)}) {
        bmp.insert(bmp.end(), field.begin(), field.end());
    }
    bmp.resize(54, 0);
    const char* const tooLarge = "too large: the file is larger than any picture within the limit";
    const struct {
        const char* name;
        const Bytes& start;
        std::uint64_t fileBytes;
        const char* reason;
    } cases[] = {
        {"wide.tif", tiff, tiff.size() + pixels16, "loaded 4000 x 4000"},
        {"past.tif", tiff, 160 * kMiB, tooLarge},
        {"past.png", png, 100 * kMiB, tooLarge},
        {"past.bmp", bmp, 160 * kMiB, tooLarge},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder / c.name, c.start);
        std::filesystem::resize_file(folder / c.name, c.fileBytes);
        const testing::ChildOutcome outcome = RunInChild([&] {
            WorkingImage image;
            const FileResult result = LoadImageFile(image, folder / c.name, options);
            return result.Ok()
                       ? "loaded " + std::to_string(image.Width()) + " x " + std::to_string(image.Height())
                       : result.reason;
        });
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.text, c.reason);
    }
}

// Standard input that brings a valid start and then zeros without end: refused once more came than the
// header's picture can need, or by the header itself.
TEST(HostileFiles, EndlessStandardInputIsRefusedByItsHeader) {
    Bytes png = testing::PngSignature();
    testing::AppendChunk(png, "IHDR", testing::IhdrData(100, 100, 8, 0));
    const struct {
        const char* shows;
        Bytes start;
        const char* reason;
    } cases[] = {
        {"a PNG signature", testing::PngSignature(), "damaged: invalid IHDR chunk size"},
        {"a PNG header of 100 x 100", png,
         "too large: the file goes on past the 16822216 bytes that the picture its header declares can need"},
        {"a BMP header of 100 x 100", RunLengthBmp(8, 100, 100, {}),
         "too large: the file goes on past the 16798496 bytes that the picture its header declares can need"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const testing::ChildOutcome outcome = RunLimited([&] {
            int pipe[2];
            if (::pipe(pipe) != 0) {
                return std::string("no pipe");
            }
            const pid_t writer = ::fork();
            if (writer == 0) {
                ::close(pipe[0]);
                (void)::write(pipe[1], c.start.data(), c.start.size());
                const Bytes zeros(std::size_t{1} << 16, 0);
                while (::write(pipe[1], zeros.data(), zeros.size()) > 0) {
                }
                ::_exit(0);
            }
            ::close(pipe[1]);
            ::dup2(pipe[0], STDIN_FILENO);
            ::close(pipe[0]);
            WorkingImage image;
            const FileResult result = LoadImageFromStandardInput(image);
            ::close(STDIN_FILENO);
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
            return result.reason;
        });
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.text, c.reason);
        EXPECT_LT(outcome.residentGrowth, 64 * kMiB);
    }
}

}  // namespace
}  // namespace bowmeter
