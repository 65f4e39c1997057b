#pragma once
// Small pictures drawn in the core tests.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/working_image.h"

namespace bowmeter::testing {

// A colour table that holds black (index 0), white (1), the mark colours yellow, blue and red (2-4), then
// greys and mixed colours. Indexed pictures that use it can show every mark exactly.
std::vector<RgbQuad> MarkPalette(int depth);

// Makes a white picture of the given size and depth. Indexed pictures get MarkPalette, except 1-bit ones,
// which get black and white. Fails the test when the picture cannot be created.
void MakeWhitePicture(WorkingImage& image, int width, int height, int depth);

// Sets each pixel through the drawing surface.
struct ColoredPixel {
    int x;
    int y;
    ColorRef color;
};
void Paint(WorkingImage& image, const std::vector<ColoredPixel>& pixels);
void PaintBlack(WorkingImage& image, const std::vector<Point>& pixels);

// Colour of one pixel through the drawing surface.
ColorRef ColorAt(WorkingImage& image, int x, int y);

// A copy of the whole picture: size, depth, alpha, colour table and every byte of pixel memory.
void CopyPicture(const WorkingImage& from, WorkingImage& to);

// The whole pixel memory, padding included, bottom row first.
std::vector<std::uint8_t> PixelBytes(const WorkingImage& image);

// Names the cases of a test parameterised by colour depth: "Depth24".
std::string DepthName(const ::testing::TestParamInfo<int>& info);

}  // namespace bowmeter::testing
