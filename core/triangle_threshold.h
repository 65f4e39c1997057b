#pragma once
// A threshold for a thin dark object on a light ground, by the Triangle method (Zack, Rogers and Latt,
// 1977): a line from the histogram's peak (the ground) to its darkest level, and the level lying farthest
// below that line. Unlike Otsu's method it does not need the object to be a sizeable share of the pixels,
// which a strip (0.01 to 2 % of a photo) never is. Its known failure: on a ground that is not one peak
// (uneven light) the peak's foot is wide, so the picture is flattened first where that matters.

#include "core/otsu_threshold.h"

namespace bowmeter {

// The threshold T (levels <= T are dark) of the Triangle method on the dark side of the histogram's
// highest peak, clamped to [peak * kTriangleLowest, peak * kTriangleHighest] so that neither noise at the
// peak's foot nor a long tail of dark levels can set it. A histogram with fewer than two levels has
// nothing to split: T is one below its only level (0 for level 0 or no pixels), as OtsuThreshold gives.
int TriangleThreshold(const MeanHistogram& histogram);

// TriangleThreshold of the picture's mean histogram; 0 for an empty image.
int TriangleThreshold(const WorkingImage& image);

// The clamp, as fractions of the peak's level.
inline constexpr double kTriangleLowest = 0.35;
inline constexpr double kTriangleHighest = 0.85;

}  // namespace bowmeter
