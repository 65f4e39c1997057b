#pragma once
// What else a measurement tells about the arc: its radius of curvature, and its lengths in millimetres.

#include "core/arc_measurement.h"

namespace bowmeter {

// The radius, in pixels, of the circular arc whose chord and height (sagitta) are the measurement's chord
// and rise: R = (chord^2 / 4 + rise^2) / (2 * rise), computed in double precision and stored as a float.
// The rise is taken in whole rows from the last point, so for a sloping chord the result approximates the
// arc's radius. NaN when the rise is 0 (a straight chain) or the measurement holds no number.
float RadiusOf(const ArcMeasurement& measurement);

// Chord, rise and radius divided by a scale of pixelsPerMm (> 0) pixels per millimetre; the radius stays
// NaN where RadiusOf is, and the chord and rise are NaN when the measurement holds no number.
struct ArcLengthsMm {
    float chord = 0.0F;
    float rise = 0.0F;
    float radius = 0.0F;
};
ArcLengthsMm InMillimetres(const ArcMeasurement& measurement, double pixelsPerMm);

}  // namespace bowmeter
