/*
 * Creates white pictures, draws marks on them and reads them back for the core tests. Drawing and
 * ColorAt go through a SurfaceLease, while PixelBytes and CopyPicture work on raw pixel memory.
 * Indexed pictures need their colour table before anything is drawn, because a drawn colour is
 * stored as an index into that table.
 */
#include "tests/core/test_pictures.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace bowmeter::testing {

std::vector<RgbQuad> MarkPalette(int depth) {
    const int size = 1 << depth;
    std::vector<RgbQuad> table(static_cast<std::size_t>(size));
    const auto entry = [](ColorRef c) { return RgbQuad{BlueOf(c), GreenOf(c), RedOf(c), 0}; };
    const std::vector<ColorRef> fixed = {kBlack, kWhite, kYellow, kBlue, kRed};
    for (int i = 0; i < size; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (index < fixed.size()) {
            table[index] = entry(fixed[index]);
        } else {
            // Greys and colours spread over the cube, none of them pure white.
            const auto v = static_cast<std::uint32_t>(i);
            // The remainder stays within 0 to 254, so no channel reaches 255: index 5 gives (185,
            // 200, 10). Index 255 gives (0, 0, 0), the same black as index 0.
            table[index] = entry(MakeColor((v * 37) % 255, (v * 91) % 255, (v * 53) % 255));
        }
    }
    return table;
}

void MakeWhitePicture(WorkingImage& image, int width, int height, int depth) {
    image.Destroy();
    // ASSERT_TRUE leaves only this function; the caller goes on with an empty image unless it
    // checks for a fatal failure.
    ASSERT_TRUE(image.Create(width, height, depth)) << width << " x " << height << " x " << depth;
    if (depth <= 8) {
        std::vector<RgbQuad> table =
            depth == 1 ? std::vector<RgbQuad>{{0, 0, 0, 0}, {255, 255, 255, 0}} : MarkPalette(depth);
        image.SetColorTable(0, static_cast<int>(table.size()), table.data());
    }
    const SurfaceLease surface(image);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            surface->SetPixel(x, y, kWhite);
        }
    }
}

void Paint(WorkingImage& image, const std::vector<ColoredPixel>& pixels) {
    const SurfaceLease surface(image);
    for (const ColoredPixel& p : pixels) {
        surface->SetPixel(p.x, p.y, p.color);
    }
}

void PaintBlack(WorkingImage& image, const std::vector<Point>& pixels) {
    const SurfaceLease surface(image);
    for (const Point& p : pixels) {
        surface->SetPixel(p.x, p.y, kBlack);
    }
}

ColorRef ColorAt(WorkingImage& image, int x, int y) {
    const SurfaceLease surface(image);
    return surface->GetPixel(x, y);
}

std::vector<std::uint8_t> PixelBytes(const WorkingImage& image) {
    if (image.IsNull()) {
        return {};
    }
    // The bottom row has the lowest address, so RowBytes times Height bytes from here cover the
    // whole picture.
    const std::uint8_t* bottom = image.Row(image.Height() - 1);
    return {bottom, bottom + image.RowBytes() * image.Height()};
}

void CopyPicture(const WorkingImage& from, WorkingImage& to) {
    // The two must be different images, as the target is emptied before the source is read.
    to.Destroy();
    if (from.IsNull()) {
        return;
    }
    ASSERT_TRUE(to.Create(from.Width(), from.Height(), from.Depth(), from.HasAlpha()));
    to.SetColorTable(0, from.Colors().size, from.Colors().entries.data());
    const std::vector<std::uint8_t> bytes = PixelBytes(from);
    // Equal size and depth give equal row layouts, so one block copy fits.
    std::memcpy(to.Row(to.Height() - 1), bytes.data(), bytes.size());
}

std::string DepthName(const ::testing::TestParamInfo<int>& info) {
    return "Depth" + std::to_string(info.param);
}

}  // namespace bowmeter::testing
