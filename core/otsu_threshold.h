#pragma once
// A threshold for Grey computed from the picture itself, by Otsu's method, for pictures whose arc is not
// darker than the window's fixed 80 or whose background is not white.

#include <array>
#include <cstdint>

#include "core/working_image.h"

namespace bowmeter {

// How many pixels have each mean of red, green and blue, (r + g + b) / 3 as Grey computes it. Pixels are
// read as the drawing surface reads them: an indexed pixel by its table colour, a 16-bit one widened.
using MeanHistogram = std::array<std::uint64_t, 256>;
MeanHistogram MeanHistogramOf(const WorkingImage& image);

// The threshold T (pixels with a mean <= T are dark) that splits the histogram into the two classes with
// the largest variance between them. Where several thresholds split alike (the levels between two classes
// that no pixel has), the one in the middle of them is taken, so that a picture of two levels is cut
// halfway between them. With fewer than two levels there is nothing to split: T is one below the only
// level, so that nothing is dark (0 when that level is 0: a black picture stays black); 0 for no pixels.
int OtsuThreshold(const MeanHistogram& histogram);

// OtsuThreshold of the picture's histogram; 0 for an empty image.
int OtsuThreshold(const WorkingImage& image);

}  // namespace bowmeter
