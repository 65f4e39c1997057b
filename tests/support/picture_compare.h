#pragma once
// Picture comparisons that name the first pixel that differs, so a failure shows where to look.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/working_image.h"

namespace bowmeter::testing {

// The first pixel where two pictures differ in colour (GetPixel) or, when both have alpha, in alpha;
// "" when they agree everywhere and have the same size. Depth and storage may differ.
std::string FirstDifference(const WorkingImage& a, const WorkingImage& b);

// Success when both pictures have the same size, depth and bytes; otherwise names the first pixel whose
// bytes differ, with both colours.
::testing::AssertionResult SamePixels(const WorkingImage& expected, const WorkingImage& actual);

// The alpha byte of a 32-bit pixel.
std::uint8_t AlphaAt(const WorkingImage& image, int x, int y);

}  // namespace bowmeter::testing
