#pragma once
// A small grey copy of a picture for finding things in it: each pixel the mean brightness, (r + g + b) / 3
// as Grey takes it, of a factor x factor block of the picture. A 24 MP photo becomes about 2.7 MP at a
// factor of 3, small enough to label and flatten in a few milliseconds, while a strip of 1.5 px still
// darkens the cells it crosses by about half its own contrast.

#include <cstdint>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

struct ReducedPicture {
    int width = 0;                     // ceil(picture width / factor)
    int height = 0;                    // ceil(picture height / factor)
    int factor = 1;                    // picture pixels per reduced pixel, along each side
    std::vector<std::uint8_t> levels;  // row by row, top first, no padding

    [[nodiscard]] std::uint8_t At(int x, int y) const {
        return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    // Where the centre of reduced pixel (x, y) lies in the picture's pixel coordinates.
    [[nodiscard]] double PictureX(double x) const { return (x + 0.5) * factor - 0.5; }
    [[nodiscard]] double PictureY(double y) const { return (y + 0.5) * factor - 0.5; }
};

// The long side the reduced copy is made for: the factor is the smallest that brings the picture's long
// side down to this or below.
inline constexpr int kReducedLongSide = 2000;
int ReductionFactorFor(int width, int height);

// The reduced copy at ReductionFactorFor the picture's size (or at `factor` when given, > 0). Blocks at
// the right and bottom edges that the picture fills only in part take the mean of the pixels they hold.
// An empty image gives an empty copy.
ReducedPicture ReducePicture(const WorkingImage& image);
ReducedPicture ReducePicture(const WorkingImage& image, int factor);

}  // namespace bowmeter
