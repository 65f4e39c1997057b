#pragma once
// The pixels of one part of the working image's scaled picture, for the picture area: only that part of
// the picture's memory is read (all of it only when the part is the whole picture scaled down).

#include <QImage>
#include <QRect>
#include <QSize>

#include "core/working_image.h"

namespace bowmeter {

// `part` of the picture shown at `scaledSize`, as 32-bit pixels: copied as they are at the picture's own
// size, reduced with the marks kept (ReduceForView) when smaller, each picture pixel a block of screen
// pixels when larger. A null image for an empty picture, an empty part, or memory that cannot be had.
QImage RenderPicturePart(const WorkingImage& image, QSize scaledSize, QRect part);

}  // namespace bowmeter
