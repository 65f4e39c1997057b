#pragma once
// The picture scaled down for a window that shows more of it than fits 1:1. Each pixel of the smaller view
// stands for a box of the picture's pixels and takes their mean colour, except that a box holding a mark
// (the yellow, red and blue that Process and Measure by fit draw) takes the mark's colour: a mark one pixel
// wide stays visible at any reduction instead of fading into the mean. A box holding several marks shows
// the one drawn last where they meet: red over blue over yellow.

#include <cstddef>
#include <cstdint>

#include "core/working_image.h"

namespace bowmeter {

// A rectangle of the scaled view, in its pixels.
struct ViewPart {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Writes `part` of the picture scaled to `viewWidth` x `viewHeight` as 0xFFRRGGBB words, `destStride`
// bytes from one row to the next. View column x stands for the picture's columns from x * W / viewWidth
// to (x + 1) * W / viewWidth (rounded down, the end not included), and rows alike, so every box holds at
// least one pixel. The view's size is clamped to [1, the picture's size] and `part` to the view; nothing is
// written for an empty image. Large parts are reduced on a few threads.
void ReduceForView(const WorkingImage& image, int viewWidth, int viewHeight, ViewPart part,
                   std::uint32_t* dest, std::ptrdiff_t destStride);

}  // namespace bowmeter
