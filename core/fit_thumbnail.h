#pragma once
// The thumbnail of a picture measured by fit: the picture shrunk as for the chain's thumbnail, and the
// fit's marks drawn again at the small scale so that they stay visible instead of being averaged away.

#include "core/arc_thumbnail.h"
#include "core/fit_measurement.h"
#include "core/working_image.h"

namespace bowmeter {

// Shrinks `picture` (the picture MeasureArcByFit marked) as MakeArcThumbnail does, then draws the fit's
// marks over it, each point of the picture mapped to the thumbnail pixel it falls in and painted as a
// kThumbnailMarkWidth square: the fitted centreline from start through middle to end in yellow, the
// sagitta in blue from the chord's middle to `middle`, and the chord dashed in red from start to end
// (dashes and gaps as long as the picture's, counted in thumbnail pixels). A straight strip's centreline
// is its chord. A measurement that found nothing draws nothing; an empty picture gives an empty thumbnail.
RgbPicture MakeFitThumbnail(const WorkingImage& picture, const FitMeasurement& measurement,
                            int side = kThumbnailSide);

}  // namespace bowmeter
