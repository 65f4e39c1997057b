#pragma once
// Grey for photos: the picture's light evened out (each pixel's mean divided by the ground's brightness
// around it), then cut at the Triangle threshold of the evened-out levels.

#include "core/working_image.h"

namespace bowmeter {

// Thresholds every pixel in place to black or white, as BinarizeImage stores them, by its level in the
// flattened picture (0-255, the ground at 255). Returns the level used: pixels at or below it became
// black. Visits nothing on an empty image and returns 0.
int BinarizeFlattened(WorkingImage& image);

}  // namespace bowmeter
