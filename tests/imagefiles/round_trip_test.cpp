// Load -> Save -> Load keeps every pixel and alpha value, at every depth; marks that Process paints on a
// picture with alpha stay visible in the saved file.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "core/arc_measurement.h"
#include "core/pixel_formats.h"
#include "imagefiles/image_files.h"
#include "tests/imagefiles/test_support.h"

namespace bowmeter {
namespace {

using testing::AlphaAt;
using testing::FirstDifference;
using testing::TemporaryFolder;

// A picture of every depth with a different value in nearly every pixel, and a colour table whose entries
// all differ, so that a swapped channel, a lost row or a wrong index shows.
void DrawPattern(WorkingImage& image) {
    const int width = image.Width();
    std::array<RgbQuad, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] =
            RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 7), 0};
    }
    image.SetColorTable(0, 256, table.data());
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint32_t>(x * 37 + y * 101 + x * y);
                std::uint32_t stored = v;
                if constexpr (Format::kDepth == 16) {
                    stored = v & 0x7FFF;
                } else if constexpr (Format::kDepth >= 24) {
                    stored = (v * 2654435761U) & 0x00FFFFFFU;
                    if constexpr (Format::kDepth == 32) {
                        stored |= (v & 0xFFU) << 24;  // every alpha value from 0 to 255
                    }
                }
                Format::Store(image.Row(y), x, stored);
            }
        }
    });
}

struct DepthCase {
    const char* extension;  // of the saved file, which chooses the encoder
    int depth;
    bool alpha;
    int loadedDepth;  // what the saved file loads as
};

class RoundTrip : public ::testing::TestWithParam<DepthCase> {};

TEST_P(RoundTrip, KeepsEveryPixel) {
    const DepthCase c = GetParam();
    TemporaryFolder folder;
    // An odd width so that packed rows end in a part-filled byte and rows have padding.
    WorkingImage original;
    ASSERT_TRUE(original.Create(67, 23, c.depth, c.alpha));
    DrawPattern(original);

    const std::filesystem::path path = folder / (std::string("2") + c.extension);
    const FileResult saved = SaveImageFile(original, path);
    ASSERT_TRUE(saved.Ok()) << saved.Message();
    WorkingImage loaded;
    const FileResult result = LoadImageFile(loaded, path);
    ASSERT_TRUE(result.Ok()) << result.Message();

    EXPECT_EQ(loaded.Depth(), c.loadedDepth);
    EXPECT_EQ(loaded.HasAlpha(), c.alpha);
    EXPECT_EQ(FirstDifference(original, loaded), "");
    if (c.depth <= 8 && c.loadedDepth == c.depth) {
        // Same indices and same table: the pixel bytes themselves agree.
        for (int i = 0; i < (1 << c.depth); ++i) {
            EXPECT_EQ(loaded.Colors().entries[static_cast<std::size_t>(i)],
                      original.Colors().entries[static_cast<std::size_t>(i)]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, RoundTrip,
                         ::testing::Values(DepthCase{".png", 1, false, 1}, DepthCase{".png", 4, false, 4},
                                           DepthCase{".png", 8, false, 8}, DepthCase{".png", 16, false, 24},
                                           DepthCase{".png", 24, false, 24}, DepthCase{".png", 32, false, 24},
                                           DepthCase{".png", 32, true, 32},
                                           // BMP keeps every depth as it is.
                                           DepthCase{".bmp", 1, false, 1}, DepthCase{".bmp", 4, false, 4},
                                           DepthCase{".bmp", 8, false, 8}, DepthCase{".bmp", 16, false, 16},
                                           DepthCase{".bmp", 24, false, 24}, DepthCase{".bmp", 32, false, 32},
                                           DepthCase{".bmp", 32, true, 32},
                                           // GIF keeps indexed pictures, as 8-bit ones with the same colours.
                                           DepthCase{".gif", 1, false, 8}, DepthCase{".gif", 4, false, 8},
                                           DepthCase{".gif", 8, false, 8}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.extension + 1) + "Depth" +
                                    std::to_string(info.param.depth) + (info.param.alpha ? "Alpha" : "");
                         });

class RoundTripFormat : public ::testing::TestWithParam<const char*> {
  protected:
    [[nodiscard]] std::filesystem::path SavedPath() const {
        return folder_ / (std::string("2") + GetParam());
    }
    TemporaryFolder folder_;
};

TEST_P(RoundTripFormat, PictureWithoutAlphaIsWrittenOpaque) {
    // The top bytes of a 32-bit picture without alpha carry no meaning: zeros must not make it transparent.
    WorkingImage original;
    ASSERT_TRUE(original.Create(5, 4, 32, false));
    DrawPattern(original);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            original.Row(y)[4 * x + 3] = 0;
        }
    }
    ASSERT_TRUE(SaveImageFile(original, SavedPath()).Ok());
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, SavedPath()).Ok());
    EXPECT_FALSE(loaded.HasAlpha());
    EXPECT_EQ(FirstDifference(original, loaded), "");
}

TEST_P(RoundTripFormat, MarksOnATransparentPictureStayVisible) {
    // A dark arc on a fully transparent white picture: what Process paints must come out opaque, and every
    // pixel it did not paint keeps its alpha of 0.
    WorkingImage image;
    ASSERT_TRUE(image.Create(120, 60, 32, true));
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const int arcY = 10 + (x - 60) * (x - 60) / 90;
            const std::uint8_t grey = std::abs(y - arcY) <= 1 ? 20 : 255;
            std::uint8_t* p = image.Row(y) + 4 * x;
            p[0] = p[1] = p[2] = grey;
            p[3] = 0;
        }
    }
    const ArcMeasurement measured = MeasureArc(image);
    ASSERT_GE(measured.lastX, 0);
    ASSERT_TRUE(SaveImageFile(image, SavedPath()).Ok());

    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, SavedPath()).Ok());
    ASSERT_TRUE(loaded.HasAlpha());
    int yellow = 0;
    int blue = 0;
    int red = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) {
            const ColorRef color = loaded.GetPixel(x, y);
            if (color == kYellow || color == kBlue || color == kRed) {
                yellow += color == kYellow ? 1 : 0;
                blue += color == kBlue ? 1 : 0;
                red += color == kRed ? 1 : 0;
                EXPECT_EQ(AlphaAt(loaded, x, y), 255) << "mark at (" << x << ", " << y << ") is not opaque";
            }
        }
    }
    EXPECT_GT(yellow, 50);
    EXPECT_GT(blue, 10);
    EXPECT_GT(red, 10);
    EXPECT_EQ(FirstDifference(image, loaded), "");
}

struct MarksCase {
    const char* extension;
    int depth;
};

class ProcessMarks : public ::testing::TestWithParam<MarksCase> {};

TEST_P(ProcessMarks, KeepTheirExactColoursInTheSavedFile) {
    const MarksCase c = GetParam();
    TemporaryFolder folder;
    WorkingImage image;
    ASSERT_TRUE(image.Create(150, 70, c.depth));
    {
        SurfaceLease surface(image);
        for (int y = 0; y < 70; ++y) {
            for (int x = 0; x < 150; ++x) {
                const int arcY = 12 + (x - 75) * (x - 75) / 110;
                surface->SetPixel(x, y, std::abs(y - arcY) <= 1 ? MakeColor(30, 30, 30) : kWhite);
            }
        }
    }
    ASSERT_GE(MeasureArc(image).lastX, 0);
    const std::filesystem::path path = folder / (std::string("2") + c.extension);
    ASSERT_TRUE(SaveImageFile(image, path).Ok());
    WorkingImage loaded;
    ASSERT_TRUE(LoadImageFile(loaded, path).Ok());
    int marks = 0;
    for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 150; ++x) {
            const ColorRef painted = image.GetPixel(x, y);
            if (painted == kYellow || painted == kBlue || painted == kRed) {
                ++marks;
                EXPECT_EQ(loaded.GetPixel(x, y), painted) << "mark at (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_GT(marks, 100);
}

INSTANTIATE_TEST_SUITE_P(Formats, ProcessMarks,
                         ::testing::Values(MarksCase{".bmp", 16}, MarksCase{".bmp", 24},
                                           MarksCase{".bmp", 32}, MarksCase{".gif", 16},
                                           MarksCase{".gif", 24}, MarksCase{".gif", 32}),
                         [](const ::testing::TestParamInfo<MarksCase>& info) {
                             return std::string(info.param.extension + 1) + "Depth" +
                                    std::to_string(info.param.depth);
                         });

// The formats that keep every pixel and alpha.
INSTANTIATE_TEST_SUITE_P(Lossless, RoundTripFormat, ::testing::Values(".png", ".bmp"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace
}  // namespace bowmeter
