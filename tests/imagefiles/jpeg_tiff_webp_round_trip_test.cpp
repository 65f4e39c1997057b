// Load -> Save(ext) -> Load through the TIFF, WebP and JPEG encoders at every depth and with alpha: TIFF
// and lossless WebP keep every colour and alpha value, and the marks Process paints keep their exact
// colours; JPEG stays within its quality-90 error. An animated WebP file loads as its first frame.

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cmath>
#include <string>

#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/pixel_formats.h"
#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::AlphaAt;
using testing::FirstDifference;
using testing::TemporaryFolder;

// Nearly every pixel different, every alpha value, and a colour table whose entries all differ, so a
// swapped channel, a lost row or a wrong index shows.
void DrawPattern(WorkingImage& image) {
    std::array<RgbQuad, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // The multiplier 7 is odd, so i * 7 cut to a byte still takes 256 different values; entry
        // 40 gives 280 - 256 = 24.
        table[static_cast<std::size_t>(i)] =
            RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 7), 0};
    }
    image.SetColorTable(0, 256, table.data());
    // The visitor passes an object whose type carries the depth, so the if constexpr branches
    // below are settled at compile time and one loop body serves all the depths.
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) {
                // At (3, 2) this is 111 + 202 + 6 = 319. Depths 1, 4 and 8 hand the value to Store
                // uncut, even where it is larger than the last palette index.
                const auto v = static_cast<std::uint32_t>(x * 37 + y * 101 + x * y);
                std::uint32_t stored = v;
                if constexpr (Format::kDepth == 16) {
                    // Keeps bit 15 clear. At 67 x 23 the largest v is 6116, so the mask starts to
                    // matter only if the test picture grows.
                    stored = v & 0x7FFF;
                } else if constexpr (Format::kDepth >= 24) {
                    // A plain v of at most 6116 would leave the highest of the three colour bytes
                    // at zero, hiding a fault in that channel. Multiplying by an odd number
                    // spreads v over all 24 bits and keeps different values different; the
                    // unsigned product wraps by definition.
                    stored = (v * 2654435761U) & 0x00FFFFFFU;
                    if constexpr (Format::kDepth == 32) {
                        // The top byte is filled even when the picture was created without alpha;
                        // the TIFF check at the end of the round trip relies on that.
                        stored |= (v & 0xFFU) << 24;
                    }
                }
                Format::Store(image.Row(y), x, stored);
            }
        }
    });
}

// One round trip: the extension with its dot, the depth and alpha to create, and the depth the
// loaded picture must have, which differs from the first where the format has no such depth
// (16-bit TIFF comes back as 24).
struct LosslessCase {
    std::string extension;
    int depth;
    bool alpha;
    int loadedDepth;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. A failing case then reads ".tif 32a" instead of raw bytes.
void PrintTo(const LosslessCase& c, std::ostream* out) {
    *out << c.extension << " " << c.depth << (c.alpha ? "a" : "");
}

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, KeepsEveryColourAndAlpha) {
    const LosslessCase c = GetParam();
    TemporaryFolder folder;
    // An odd width, so packed rows end in a part-filled byte and rows have padding.
    WorkingImage original;
    // At depth 1 a row of 67 pixels fills 8 bytes and 3 bits of a ninth; at depth 4 it fills 33
    // bytes and half of another.
    ASSERT_TRUE(original.Create(67, 23, c.depth, c.alpha));
    DrawPattern(original);
    // Saving is told the format through the extension alone.
    const std::filesystem::path path = folder / ("2" + c.extension);
    const FileResult saved = SaveImageFile(original, path);
    ASSERT_TRUE(saved.Ok()) << saved.Message();
    WorkingImage loaded;
    const FileResult result = LoadImageFile(loaded, path);
    ASSERT_TRUE(result.Ok()) << result.Message();
    EXPECT_EQ(loaded.Depth(), c.loadedDepth);
    EXPECT_EQ(loaded.HasAlpha(), c.alpha);
    // An empty string means no difference. Original and loaded may differ in depth, as with an
    // 8-bit picture that WebP returns at 24, so the comparison has to be by colour and not by
    // stored bytes.
    EXPECT_EQ(FirstDifference(original, loaded), "");
    // Palettes can be compared only where the format kept the depth, which leaves out WebP. The
    // loop covers the whole table of 2, 16 or 256 entries, including those no pixel uses.
    if (c.depth <= 8 && c.loadedDepth == c.depth) {
        for (int i = 0; i < (1 << c.depth); ++i) {
            EXPECT_EQ(loaded.Colors().entries[static_cast<std::size_t>(i)],
                      original.Colors().entries[static_cast<std::size_t>(i)]);
        }
    }
    if (c.depth == 32 && c.loadedDepth == 32) {
        // TIFF keeps the top byte of a picture without alpha too, as its fourth sample.
        for (int x = 0; x < 67; ++x) {
            // One row is sampled. At x = 0, y = 5 DrawPattern had v = 505, so the stored top byte
            // is 505 & 0xFF = 249.
            EXPECT_EQ(AlphaAt(loaded, x, 5), AlphaAt(original, x, 5)) << "x " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, LosslessRoundTrip,
    ::testing::Values(LosslessCase{".tif", 1, false, 1}, LosslessCase{".tif", 4, false, 4},
                      LosslessCase{".tif", 8, false, 8}, LosslessCase{".tif", 16, false, 24},
                      LosslessCase{".tif", 24, false, 24}, LosslessCase{".tif", 32, false, 32},
                      LosslessCase{".tif", 32, true, 32}, LosslessCase{".webp", 1, false, 24},
                      LosslessCase{".webp", 4, false, 24}, LosslessCase{".webp", 8, false, 24},
                      LosslessCase{".webp", 16, false, 24}, LosslessCase{".webp", 24, false, 24},
                      LosslessCase{".webp", 32, false, 24}, LosslessCase{".webp", 32, true, 32}),
    [](const ::testing::TestParamInfo<LosslessCase>& info) {
        // GoogleTest allows only letters, digits and underscores here, so the dot is dropped;
        // names must also be unique, so "Alpha" separates the two 32-bit cases, as in
        // "tifDepth32Alpha".
        return info.param.extension.substr(1) + "Depth" + std::to_string(info.param.depth) +
               (info.param.alpha ? "Alpha" : "");
    });

struct MarkCase {
    std::string extension;
    int depth;
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.extension << " " << c.depth; }

class MarksRoundTrip : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarksRoundTrip, KeepTheirExactColours) {
    // A dark arc on white, turned black and white by Grey and marked by Process, as the window saves it.
    const MarkCase c = GetParam();
    TemporaryFolder folder;
    WorkingImage image;
    ASSERT_TRUE(image.Create(120, 60, c.depth));
    // An 8-bit picture can show only colours in its table, so the mark colours must be there
    // before anything is painted. Entries are written blue, green, red: {0, 255, 255} is yellow
    // and {255, 0, 0} is blue.
    if (c.depth == 8) {
        const std::array<RgbQuad, 5> table = {RgbQuad{255, 255, 255, 0}, RgbQuad{0, 0, 0, 0},
                                              RgbQuad{0, 255, 255, 0}, RgbQuad{255, 0, 0, 0},
                                              RgbQuad{0, 0, 255, 0}};
        image.SetColorTable(0, 5, table.data());
    }
    {
        // The inner block ends the lease before BinarizeImage and MeasureArc work on the same
        // picture.
        SurfaceLease surface(image);
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 120; ++x) {
                // The arc has its top at (60, 10) and falls to y = 10 + 3600 / 90 = 50 at x = 0.
                // Drawn three pixels thick it reaches row 51, so it stays inside the 60 rows.
                const int arcY = 10 + (x - 60) * (x - 60) / 90;
                surface->SetPixel(x, y, std::abs(y - arcY) <= 1 ? 0x202020 : kWhite);
            }
        }
    }
    BinarizeImage(image);
    const ArcMeasurement measured = MeasureArc(image);
    // The rest of the test means something only on a picture in which the arc was found and
    // marked.
    ASSERT_GE(measured.lastX, 0);
    const std::filesystem::path path = folder / ("2" + c.extension);
    ASSERT_TRUE(SaveImageFile(image, path).Ok());
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, path).Ok());
    EXPECT_EQ(FirstDifference(image, loaded), "");
    std::array<int, 3> marks{};
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const ColorRef color = loaded.GetPixel(x, y);
            // Compared for exact equality, so a mark that came back one level off would not be
            // counted.
            marks[0] += color == kYellow ? 1 : 0;
            marks[1] += color == kBlue ? 1 : 0;
            marks[2] += color == kRed ? 1 : 0;
        }
    }
    // FirstDifference shows only that both pictures agree. These counts make sure there were marks
    // to lose; without them a measurement that painted nothing would pass.
    EXPECT_GT(marks[0], 50);
    EXPECT_GT(marks[1], 10);
    EXPECT_GT(marks[2], 10);
}

INSTANTIATE_TEST_SUITE_P(LosslessFormats, MarksRoundTrip,
                         ::testing::Values(MarkCase{".tif", 8}, MarkCase{".tif", 24}, MarkCase{".tif", 32},
                                           MarkCase{".webp", 8}, MarkCase{".webp", 24},
                                           MarkCase{".webp", 32}),
                         [](const ::testing::TestParamInfo<MarkCase>& info) {
                             return info.param.extension.substr(1) + "Depth" +
                                    std::to_string(info.param.depth);
                         });

// Smooth colours, as in photographs, where quality 90 is meant to be close.
void DrawGradient(WorkingImage& image) {
    std::array<RgbQuad, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Entry v is the grey of level v, so the greys drawn at 8 bits have an exact match in the
        // table.
        table[static_cast<std::size_t>(i)] = RgbQuad{v, v, v, 0};
    }
    image.SetColorTable(0, 256, table.data());
    SurfaceLease surface(image);
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            // Dividing by the width keeps the level below 255: at width 161 the last column gives
            // 160 * 255 / 161 = 253.
            const auto red = static_cast<std::uint8_t>(x * 255 / image.Width());
            const auto green = static_cast<std::uint8_t>(y * 255 / image.Height());
            // The sine swings between 28 and 228, so the conversion to a byte cannot overflow.
            const auto blue = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03));
            // Up to 8 bits the table holds nothing but greys, so the red ramp is used for all
            // three channels.
            surface->SetPixel(x, y,
                              image.Depth() <= 8 ? MakeColor(red, red, red) : MakeColor(red, green, blue));
        }
    }
}

// Peak signal-to-noise ratio over the three channels, in dB.
double Psnr(const WorkingImage& a, const WorkingImage& b) {
    double squares = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            // Both pictures are read over the size of a, so b must be at least as large; the
            // caller asserts the size first.
            const ColorRef p = a.GetPixel(x, y);
            const ColorRef q = b.GetPixel(x, y);
            for (const int d : {RedOf(p) - RedOf(q), GreenOf(p) - GreenOf(q), BlueOf(p) - BlueOf(q)}) {
                squares += d * d;
            }
        }
    }
    const double mean = squares / (3.0 * a.Width() * a.Height());
    // Equal pictures would divide by zero and give infinity, so they get a fixed 99. A mean
    // squared error of 16 gives 10 * log10(65025 / 16), about 36.1 dB, so the test's limit of 36
    // allows an error of roughly four levels per channel.
    return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

struct JpegCase {
    int depth;
    bool alpha;
};

void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.depth << (c.alpha ? "a" : ""); }

class JpegRoundTrip : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegRoundTrip, StaysWithinTheCodecsError) {
    const JpegCase c = GetParam();
    TemporaryFolder folder;
    WorkingImage original;
    // Both sides are one more than a multiple of 16, so the last column and row fall into
    // part-filled JPEG blocks.
    ASSERT_TRUE(original.Create(161, 97, c.depth, c.alpha));
    DrawGradient(original);
    ASSERT_TRUE(SaveImageFile(original, folder / "2.jpg").Ok());
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, folder / "2.jpg").Ok());
    EXPECT_EQ(loaded.Depth(), 24);  // written as colour, whatever the picture's depth
    EXPECT_FALSE(loaded.HasAlpha());
    // Fatal checks, because Psnr below reads the loaded picture at the original's coordinates.
    ASSERT_EQ(loaded.Width(), 161);
    ASSERT_EQ(loaded.Height(), 97);
    // Quality 90 on smooth colours: about 40 dB; 16-bit pictures lose their low bits before that.
    EXPECT_GT(Psnr(original, loaded), 36.0);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, JpegRoundTrip,
                         ::testing::Values(JpegCase{8, false}, JpegCase{16, false}, JpegCase{24, false},
                                           JpegCase{32, false}, JpegCase{32, true}),
                         [](const ::testing::TestParamInfo<JpegCase>& info) {
                             return "Depth" + std::to_string(info.param.depth) +
                                    (info.param.alpha ? "Alpha" : "");
                         });

TEST(JpegRoundTrip, BlackAndWhiteStaysBlackAndWhiteEnough) {
    // 1- and 4-bit drawings: sharp edges ring, but every pixel keeps its side of the threshold.
    for (const int depth : {1, 4}) {
        TemporaryFolder folder;
        WorkingImage original;
        ASSERT_TRUE(original.Create(64, 48, depth));
        // Two entries are enough at 4 bits too, as the drawing uses nothing but black and white.
        const std::array<RgbQuad, 2> table = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
        original.SetColorTable(0, 2, table.data());
        {
            SurfaceLease surface(original);
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // The squares lie on JPEG's own grid of 8 x 8 blocks: x 0 to 7 in the top rows
                    // is white, x 8 to 15 black. Another square size or offset would put edges
                    // inside blocks and make the test harder to pass.
                    surface->SetPixel(x, y, (x / 8 + y / 8) % 2 == 0 ? kWhite : kBlack);
                }
            }
        }
        ASSERT_TRUE(SaveImageFile(original, folder / "2.jpeg").Ok());
        WorkingImage loaded;
        ASSERT_TRUE(LoadImageFile(loaded, folder / "2.jpeg").Ok());
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool white = original.GetPixel(x, y) == kWhite;
                // One channel is enough for black and white, and the limit leaves each side over
                // 100 levels of coding error.
                EXPECT_EQ(GreenOf(loaded.GetPixel(x, y)) > 128, white)
                    << depth << " bits at " << x << ", " << y;
            }
        }
    }
}

// Two frames of 40 x 30: the first dark red with a white dot at (3, 2), the second all green.
testing::Bytes AnimatedWebP() {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(40, 30, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    // Lossless, so that the test can ask for exact colours.
    config.lossless = 1;
    std::array<std::uint32_t, 40 * 30> argb{};
    for (int frame = 0; frame < 2; ++frame) {
        argb.fill(frame == 0 ? 0xFF800000U : 0xFF00FF00U);
        if (frame == 0) {
            // Row 2, column 3 is index 83. The dot is off centre, so a flipped or shifted picture
            // shows.
            argb[2 * 40 + 3] = 0xFFFFFFFFU;
        }
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Has to be set before WebPPictureAlloc, which uses it to choose between an ARGB buffer
        // and YUV planes.
        picture.use_argb = 1;
        picture.width = 40;
        picture.height = 30;
        WebPPictureAlloc(&picture);
        // A single copy of 1200 pixels works because the allocated rows are exactly as wide as the
        // picture.
        std::copy(argb.begin(), argb.end(), picture.argb);
        WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config);
        WebPPictureFree(&picture);
    }
    // A null frame ends the animation; its time of 200 ms gives the second frame, which began at
    // 100 ms, its duration.
    WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    // Copied out first, because WebPDataClear frees the assembled buffer.
    testing::Bytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

TEST(AnimatedWebP, LoadsAsItsFirstFrame) {
    const testing::Bytes file = AnimatedWebP();
    ASSERT_GT(file.size(), 30U);
    WorkingImage image;
    // The bytes are WebP but the name says PNG, so this also checks that the content decides the
    // format.
    const FileResult result = LoadImageFromMemory(image, file, "1.png");
    ASSERT_TRUE(result.Ok()) << result.Message();
    ASSERT_EQ(image.Width(), 40);
    ASSERT_EQ(image.Height(), 30);
    EXPECT_EQ(image.GetPixel(3, 2), kWhite);
    // The second frame would give pure green here, so the dark red tells the frames apart.
    EXPECT_EQ(image.GetPixel(0, 0), MakeColor(0x80, 0, 0));
    EXPECT_EQ(image.GetPixel(39, 29), MakeColor(0x80, 0, 0));
}

}  // namespace
}  // namespace bowmeter
