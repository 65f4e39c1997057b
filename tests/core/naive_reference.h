#pragma once
// Process and Grey written the plain way, pixel by pixel through the working image's public reads and
// writes, in the order and with the arithmetic the measurement is defined by. The fast versions must give
// the same fields and the same pixels.

#include "core/arc_measurement.h"
#include "core/working_image.h"

namespace bowmeter::testing {

ArcMeasurement NaiveMeasureArc(WorkingImage& image);
void NaiveBinarizeImage(WorkingImage& image);

}  // namespace bowmeter::testing
