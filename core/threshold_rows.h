#pragma once
// Grey on one row of 24- or 32-bit pixels: each pixel becomes black when r + g + b <= maxDarkSum (242 for
// the window's mean of at most 80), else white; a 32-bit pixel's top byte becomes 255. Vectorised where the
// processor allows it, with exactly the results of the plain per-pixel rule.

#include <cstdint>
#include <vector>

#include "core/binarization.h"

namespace bowmeter {

// A function that thresholds `width` pixels starting at `row`; maxDarkSum lies in 0..767.
using ThresholdRowFunction = void (*)(std::uint8_t* row, int width, int maxDarkSum);

// The fastest row functions this processor runs, chosen once per command.
ThresholdRowFunction ThresholdRow24();
ThresholdRowFunction ThresholdRow32();

// Every version this processor can run, the plain one first, so that each can be checked against it.
std::vector<ThresholdRowFunction> ThresholdRow24Versions();
std::vector<ThresholdRowFunction> ThresholdRow32Versions();

// The plain per-pixel versions, the reference for the vectorised ones.
void ThresholdRow24Plain(std::uint8_t* row, int width, int maxDarkSum);
void ThresholdRow32Plain(std::uint8_t* row, int width, int maxDarkSum);

// The sum of the three colour channels at or below which a pixel becomes black: (r + g + b) / 3 <= threshold.
constexpr int MaxDarkSumFor(int threshold) { return threshold * 3 + 2; }
inline constexpr int kMaxDarkSum = MaxDarkSumFor(kGreyThreshold);

}  // namespace bowmeter
