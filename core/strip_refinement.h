#pragma once
// From a rough curve along the strip (fitted to its cells in the reduced copy) to its centreline at full
// resolution: the strip read across at a few thousand points along the curve, the curve refitted to the
// centroids of its darkness, three times over; then its two ends, where the darkness across falls to half
// its plateau.

#include "core/circle_fit.h"
#include "core/strip_profile.h"

namespace bowmeter {

struct StripGeometry {
    CurveModel curve;
    CurveFit fit;          // the last fit of the centreline
    double thickness = 0;  // darkness across over contrast, in pixels
    double from = 0;       // the ends' arc lengths along `curve`
    double to = 0;
    bool endsFound = false;      // false: the strip's darkness never fell on one side (a ring), or no strip
    bool leavesPicture = false;  // an end lies on the picture's edge
    double darknessSpread = 0;   // standard deviation over mean of the darkness across, between the ends
};

// `from` and `to` bound the strip's cells along `curve`, `thickness` is a first guess (the cells' area
// over their length), `factor` the reduced copy's, so that the first reading looks far enough across.
StripGeometry RefineStrip(const FlatSampler& sampler, CurveModel curve, double from, double to,
                          double thickness, int factor, int width, int height);

}  // namespace bowmeter
