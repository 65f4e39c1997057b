#pragma once
// The work behind Grey: every pixel becomes pure black or pure white.

#include "core/working_image.h"

namespace bowmeter {

// A pixel whose mean of red, green and blue (integer division by 3) is at most this becomes black.
inline constexpr int kGreyThreshold = 80;

// Thresholds every pixel in place: black when (r + g + b) / 3 <= 80, else white, stored as each depth
// stores a colour (an indexed picture gets the closest table entries, a 16-bit one 5-bit channels, a
// 32-bit one the top byte 255). Visits nothing on an empty image.
void BinarizeImage(WorkingImage& image);

// The same with another threshold, 0 to 255: black when (r + g + b) / 3 <= threshold. 255 makes every
// pixel black; BinarizeImage(image, kGreyThreshold) is BinarizeImage(image).
void BinarizeImage(WorkingImage& image, int threshold);

}  // namespace bowmeter
