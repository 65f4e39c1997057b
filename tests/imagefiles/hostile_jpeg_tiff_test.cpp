// Hostile JPEG and TIFF files: headers that declare far more than the file's data can fill, floods of
// scans, strips and tiles whose byte counts reach past the file, damaged CCITT strips. Each is refused
// with its reason before memory is given to it; the memory is measured in a child process under an
// address-space limit. And the faults of the two formats' paths: 12-bit JPEG, 16-bit planes in tiles,
// libtiff's own words, a full disk, the chroma of a saved JPEG.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/image_files.h"
#include "imagefiles/tiff/tiff_encoder.h"
#include "tests/imagefiles/child_process.h"
#include "tests/imagefiles/hostile_jpeg_tiff_files.h"
#include "tests/imagefiles/test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter {
namespace {

using testing::BuildJpeg;
using testing::BuildTiff;
using testing::HostileBytes;
using testing::JpegPlan;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The load of `bytes` in a child whose address space is held to 256 MiB (not under AddressSanitizer,
// whose shadow memory needs terabytes of it): what a refusal costs cannot hide in the machine's memory.
testing::ChildOutcome LoadInSmallChild(const HostileBytes& bytes) {
    // The limit is set within the child, so it does not bind the test process or the cases that
    // follow.
    return testing::RunInChild([&] {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit{256 * kMiB, 256 * kMiB};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        WorkingImage image;
        const FileResult result = LoadImageFromMemory(image, bytes, "hostile");
        return result.Ok() ? std::string("loaded") : result.reason;
    });
}

// One refusal to check; `reason` is compared with the whole text of the load's result, so numbers
// and wording both count.
struct HostileCase {
    const char* shows;
    HostileBytes bytes;
    const char* reason;
};

// Loads the case in the limited child and checks the reason, the memory growth and the time. A
// failed ASSERT leaves only this helper, so the caller's loop still runs the remaining cases.
void ExpectRefusedCheaply(const HostileCase& c) {
    SCOPED_TRACE(c.shows);
    // The clock also covers starting the child and waiting for it, not the load alone.
    const auto start = std::chrono::steady_clock::now();
    const testing::ChildOutcome outcome = LoadInSmallChild(c.bytes);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.text, c.reason);
    EXPECT_LT(outcome.residentGrowth, 32 * kMiB);
    EXPECT_LT(seconds, 30.0) << "a generous bound: the refusal comes before the decoding";
}

TEST(HostileJpeg, FilesThatCannotFillTheirPictureOrFloodScansAreRefusedBeforeMemoryIsGiven) {
    // The first two cases differ in which bound they meet. At 24000 x 24000 the picture takes 1.6
    // GiB and its 16-bit coefficients twice that, 4.8 GiB together and over the limit. At 18900 x
    // 18900 the sum is about 3 GiB, within the limit, so only the lack of data can refuse it.
    const HostileCase cases[] = {
        {"progressive, 18900 x 18900 (1 GiB of picture, 2 GiB of coefficients), AC scans only, 1.5 KB",
         BuildJpeg({18900, 18900, 3, 8, true, false, 3}),
         "damaged: the file holds too little data for its 18900 x 18900 pixels"},
        {"progressive, 24000 x 24000, whose coefficients and picture exceed the limit",
         BuildJpeg({24000, 24000, 3, 8, true, false, 3}),
         "too large: 24000 x 24000 pixels need 4.8 GiB with the coefficients of the file's scans, the limit "
         "is 4.0 GiB"},
        {"sequential, 30000 x 30000, one scan of a kilobyte",
         [] {
             // Built small and enlarged afterwards, because BuildJpeg writes as many bits as the
             // planned size needs: 30000 x 30000 would bring over 10 MB of scan data and fill its
             // picture.
             HostileBytes jpeg = BuildJpeg({16, 16, 3, 8, false, true, 0});
             // The index skips the start marker (2), the quantisation segment's marker and length
             // (4) and its body (65), then the frame's marker, length and precision (5). The
             // height is at 76 and 77, the width at 78 and 79, high byte first.
             jpeg[2 + 4 + 65 + 5] = 30000 >> 8;  // the frame header's height and width
             jpeg[2 + 4 + 65 + 6] = 30000 & 0xFF;
             jpeg[2 + 4 + 65 + 7] = 30000 >> 8;
             jpeg[2 + 4 + 65 + 8] = 30000 & 0xFF;
             return jpeg;
         }(),
         "damaged: the file holds too little data for its 30000 x 30000 pixels"},
        {"progressive, 1024 x 1024 grey, 5000 AC scans (60 KB)",
         BuildJpeg({1024, 1024, 1, 8, true, true, 5000}),
         "not supported: a JPEG file of more than 500 scans"},
    };
    for (const HostileCase& c : cases) {
        ExpectRefusedCheaply(c);
    }
    // Keeps the first case's description true: a longer file would no longer show a gigabyte
    // picture declared by about 1.5 KB.
    EXPECT_LT(cases[0].bytes.size(), 1600U);
}

// The counterpart of the refusals: data just sufficient must pass, so a check made too strict
// fails here. For 1024 x 1024 in three components, 49152 blocks take 6144 bytes at one bit each
// and 12288 at two; the DC scan and 498 AC scans make 499.
TEST(HostileJpeg, FilesAtTheBoundsStillLoad) {
    const struct {
        const char* shows;
        JpegPlan plan;
    } cases[] = {
        {"a progressive file of exactly 1 bit of DC data a block", {1024, 1024, 3, 8, true, true, 3}},
        {"a sequential file of exactly 2 bits a block", {1024, 1024, 3, 8, false, true, 0}},
        {"499 scans", {256, 256, 1, 8, true, true, 498}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        WorkingImage image;
        const FileResult result = LoadImageFromMemory(image, BuildJpeg(c.plan), "bound.jpg");
        EXPECT_TRUE(result.Ok()) << result.Message();
    }
}

TEST(HostileJpeg, ATwelveBitFileIsNotSupportedRatherThanDamaged) {
    WorkingImage image;
    // Precision 12 makes the builder write an extended sequential frame, and its scan is complete,
    // so the sample depth is what remains to refuse.
    EXPECT_EQ(LoadImageFromMemory(image, BuildJpeg({8, 8, 1, 12, false, true, 0}), "twelve.jpg").reason,
              "not supported: 12-bit JPEG");
}

TEST(HostileTiff, StripsAndTilesThatCannotCoverThePageAreRefusedBeforeMemoryIsGiven) {
    // The byte count and the stored bytes are set apart in each plan. The first three cases reach
    // past the end of the file; the next two lie within it but are too short for 30000 x 30000 =
    // 900000000 bytes. In the last, one tile of 2^16 x 2^17 takes 2^33 bytes, a product that would
    // wrap to 0 in 32 bits, though the page has only 256 pixels.
    const HostileCase cases[] = {
        {"one Deflate strip of 30000 x 30000 with a byte count of 4 GB",
         BuildTiff({30000, 30000, 8, 8, 0, 0, 0, 4000000000U, 16}),
         "damaged: strip 0 (4000000000 bytes at offset 122) lies outside the file of 138 bytes"},
        {"one Deflate tile of 30000 x 30000 with a byte count of 4 GB",
         BuildTiff({30000, 30000, 8, 8, 30000, 30000, 0, 4000000000U, 16}),
         "damaged: tile 0 (4000000000 bytes at offset 146) lies outside the file of 162 bytes"},
        {"a strip that starts past the end of the file", BuildTiff({64, 64, 1, 8, 0, 0, 1000000, 4096, 16}),
         "damaged: strip 0 (4096 bytes at offset 1000000) lies outside the file of 138 bytes"},
        {"one Deflate strip of 30000 x 30000 holding 16 bytes",
         BuildTiff({30000, 30000, 8, 8, 0, 0, 0, 16, 16}),
         "damaged: strip 0 holds 16 bytes, too few for its 900000000 bytes of pixels"},
        {"one LZW strip of 30000 x 30000 holding 1000 bytes",
         BuildTiff({30000, 30000, 5, 8, 0, 0, 0, 1000, 1000}),
         "damaged: strip 0 holds 1000 bytes, too few for its 900000000 bytes of pixels"},
        {"a 16 x 16 page in tiles of 65536 x 131072", BuildTiff({16, 16, 8, 8, 65536, 131072, 0, 16, 16}),
         "too large: 16 x 16 pixels in tiles of 65536 x 131072 need 8.0 GiB, the limit is 4.0 GiB"},
    };
    for (const HostileCase& c : cases) {
        ExpectRefusedCheaply(c);
    }
}

// libtiff's own words, which named sizes that wrapped round or called a valid file damaged.
TEST(HostileTiff, LibtiffsMessagesAreGivenInTheProgramsWords) {
    // Both files store all the bytes that their directory declares, 512 for 8 x 8 samples of 8
    // bytes, so the refusal concerns the format and not missing data.
    const struct {
        const char* shows;
        HostileBytes bytes;
        const char* reason;
    } cases[] = {
        {"64-bit samples", BuildTiff({8, 8, 1, 64, 0, 0, 0, 512, 512}),
         "not supported: can not handle images with 64-bit samples"},
        {"a compression libtiff does not decode", BuildTiff({8, 8, 34712, 8, 0, 0, 0, 64, 64}),
         "not supported: compression scheme 34712 strip decoding is not implemented"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        WorkingImage image;
        EXPECT_EQ(LoadImageFromMemory(image, c.bytes, "words.tif").reason, c.reason);
    }
}

// Returns the bytes of a TIFF whose tags and data `write` sets. The file is read only after
// TIFFClose, which writes what is still pending, the directory included.
HostileBytes WriteWithLibtiff(const std::function<void(TIFF*)>& write) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path path = folder / "written.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    write(tiff);
    TIFFClose(tiff);
    return testing::ReadFile(path);
}

// A CCITT Group 4 strip of 64 x 64 bi-level pixels in stripes of 4 rows, whose middle bytes are damaged:
// libtiff reports a bad code word and returns the strip all the same.
TEST(HostileTiff, ADamagedCcittStripRefusesThePicture) {
    // Filled inside the callback, since the strip's place in the file can be asked only while the
    // TIFF is open.
    std::size_t dataStart = 0;
    std::size_t dataBytes = 0;
    HostileBytes file = WriteWithLibtiff([&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 64);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
        // 64 pixels of one bit make 8 bytes a row.
        std::vector<std::uint8_t> rows(8 * 64);
        for (std::size_t y = 0; y < 64; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                // The two byte patterns swap places every 4 rows. Group 4 codes a row by its
                // changes from the row above, so the swaps give the strip enough code bytes to
                // damage in the middle.
                rows[y * 8 + x] = ((y / 4 + x) % 2 == 0) ? 0xF0 : 0x3C;
            }
        }
        TIFFWriteEncodedStrip(tiff, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
        dataStart = static_cast<std::size_t>(TIFFGetStrileOffset(tiff, 0));
        dataBytes = static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, 0));
    });
    ASSERT_GT(dataBytes, 16U);
    WorkingImage intact;
    // The undamaged file must load first; otherwise the refusal below could have another cause
    // than the four bytes changed.
    ASSERT_TRUE(LoadImageFromMemory(intact, file, "g4.tif").Ok());
    for (std::size_t i = dataStart + dataBytes / 2; i < dataStart + dataBytes / 2 + 4; ++i) {
        file[i] = 0x01;  // seven zero bits and a one: no code of Group 4 starts so
    }
    WorkingImage image;
    const FileResult result = LoadImageFromMemory(image, file, "g4.tif");
    // Finding the prefix at position 0 means that the reason starts with it; the line number after
    // it is left open.
    EXPECT_EQ(result.reason.rfind("damaged: bad code word at line ", 0), 0U) << result.reason;
}

// Separate planes of 16-bit samples in tiles take each sample's high byte, as every 16-bit route does
// (libtiff's RGBA reader rounded them, and un-premultiplying magnified the difference).
TEST(HostileTiff, SixteenBitPlanesInTilesTakeTheHighByte) {
    // The low bytes are 0xFF so that rounding would show: 0x12FF / 257 is 18.9, which rounds to
    // 0x13 where the high byte is 0x12. With associated alpha, colour and alpha both become 2, and
    // dividing the alpha out gives 2 * 255 / 2 = 255.
    const struct {
        const char* shows;
        std::uint16_t extra;  // 0: RGB without alpha
        std::uint16_t colour;
        std::uint16_t alpha;
        int expectedColour;
        int expectedAlpha;
    } cases[] = {
        {"RGB", 0, 0x12FF, 0, 0x12, 255},
        {"RGB with associated alpha", EXTRASAMPLE_ASSOCALPHA, 0x02FF, 0x02FF, 255, 0x02},
        {"RGB with unassociated alpha", EXTRASAMPLE_UNASSALPHA, 0x40FF, 0x03FF, 0x40, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const int planes = c.extra == 0 ? 3 : 4;
        const HostileBytes file = WriteWithLibtiff([&](TIFF* tiff) {
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 16);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, planes);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            if (c.extra != 0) {
                // libtiff takes this tag as a count and a pointer to the values, hence the local
                // variable.
                std::uint16_t extra = c.extra;
                TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
            }
            for (int p = 0; p < planes; ++p) {
                // A tile of 16 x 16 covers the whole page, so each plane has exactly one tile of
                // 256 samples and the plane's number is also the tile's. Plane 3 is the alpha.
                std::vector<std::uint16_t> tile(256, p == 3 ? c.alpha : c.colour);
                TIFFWriteEncodedTile(tiff, static_cast<std::uint32_t>(p), tile.data(),
                                     static_cast<tmsize_t>(tile.size() * 2));
            }
        });
        WorkingImage image;
        const FileResult result = LoadImageFromMemory(image, file, "planes.tif");
        ASSERT_TRUE(result.Ok()) << result.Message();
        // RGB without alpha is expected in 32 bits too, with an alpha of 255.
        ASSERT_EQ(image.Depth(), 32);
        // The pixel at (7, 7). All pixels are alike, and the three colours are equal, so the check
        // does not depend on channel order.
        const std::uint8_t* pixel = image.Row(7) + 4 * 7;
        EXPECT_EQ(pixel[0], c.expectedColour);
        EXPECT_EQ(pixel[1], c.expectedColour);
        EXPECT_EQ(pixel[2], c.expectedColour);
        EXPECT_EQ(pixel[3], c.expectedAlpha);
    }
}

// On Linux, /dev/full opens normally and fails each write for lack of space, which brings the
// encoder to its write error without filling a real disk.
TEST(TiffSave, AFullDiskGivesTheSystemsReason) {
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(600, 600, 24));
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.RowBytes(); ++x) {
            // Varied bytes rather than a flat colour; the sum stays near 77 million, well within
            // an int.
            picture.Row(y)[x] = static_cast<std::uint8_t>((x * 7919 + y * 104729) >> 3);
        }
    }
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) {
        // Without the device the test is skipped, not failed, as it could say nothing about the
        // encoder.
        GTEST_SKIP() << "no /dev/full here";
    }
    const CodecOutcome outcome = EncodeTiffFile(picture, fd);
    ::close(fd);
    EXPECT_EQ(outcome.reason, "cannot write: no space left on device");
}

// The marks are lines one pixel wide in pure colours: saved as JPEG they keep their colour.
TEST(JpegSave, AOnePixelRedLineOnWhiteKeepsItsColour) {
    WorkingImage picture;
    ASSERT_TRUE(picture.Create(64, 64, 24));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Three bytes a pixel in the order blue, green, red: the line is 0, 0, 255 and the
            // rest white.
            std::uint8_t* p = picture.Row(y) + 3 * x;
            // Were chroma stored at half width, column 21 would share its sample with the white
            // column 20: averaging the two would bring red back as about 165 instead of 255, far
            // past the tolerance below.
            const bool line = x == 21;
            p[0] = line ? 0 : 255;
            p[1] = line ? 0 : 255;
            p[2] = 255;
        }
    }
    const testing::TemporaryFolder folder;
    ASSERT_TRUE(SaveImageFile(picture, folder / "line.jpg").Ok());
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, folder / "line.jpg").Ok());
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        const std::uint8_t* p = loaded.Row(y) + 3 * 21;
        // Takes the largest error over the three channels and all 64 rows of the line, so a single
        // bad pixel is enough to fail.
        worst = std::max({worst, std::abs(p[0] - 0), std::abs(p[1] - 0), std::abs(255 - p[2])});
    }
    EXPECT_LE(worst, 12) << "the red line's farthest channel from pure red";
}

}  // namespace
}  // namespace bowmeter
