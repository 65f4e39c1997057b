#pragma once
// Pictures drawn pixel by pixel for save and load tests: any content at any depth, from one rule.

#include <cstdint>
#include <functional>

#include "core/working_image.h"

namespace bowmeter::testing {

// The value of the pixel at (x, y); `noise` is a fresh pseudo-random word for each pixel, the same
// sequence in reading order on every call.
using PixelRule = std::function<std::uint32_t(int x, int y, std::uint32_t noise)>;

// Stores rule(x, y, noise) in every pixel of `image`, cut to the picture's depth (15 bits at 16, as its
// 5-5-5 layout holds). An indexed picture first gets a table of 256 distinct colours.
void DrawPixels(WorkingImage& image, const PixelRule& rule);

}  // namespace bowmeter::testing
