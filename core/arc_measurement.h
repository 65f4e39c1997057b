#pragma once
// The work behind Process: find the arc as a chain of non-white pixels, mark it, and compute its bend.

#include <cstdint>
#include <string>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

// The link radius: a pixel joins the chain when it lies at most this far from the last linked point.
inline constexpr int kLinkRadius = 10;
// The bend is rise * kBendScale / chord.
inline constexpr int kBendScale = 4000;

struct ArcMeasurement {
    int firstX = -1;  // the first non-white pixel in column-by-column scan order; -1 while none was met
    int firstY = -1;
    int lastX = -1;  // the pixel most recently linked to the chain (the first point until another links)
    int lastY = -1;
    int extremeX = -1;  // the chain pixel whose row lies farthest from the first point's row
    int extremeY = -1;
    float chordLength = 0.0F;  // first point to last point
    float bendValue = 0.0F;    // rise * 4000 / chordLength; NaN when the chain has fewer than two points
};

// Scans the picture column by column (x outer, y inner, both rising). The first non-white pixel is the
// first point (left unpainted); each later non-white pixel within kLinkRadius of the last point links,
// becomes the last point, is painted yellow, and becomes the extreme point when its row lies at least as
// far from the first point's row as the extreme's does (ties go to the later point). Then the rise line is
// drawn in solid blue from (extremeX, firstY) toward the extreme point, and the chord in dashed red from
// the first point toward the last point, neither painting its end point. The rise is |extremeY - lastY|.
// On an empty image nothing is visited or painted and the result holds no number.
ArcMeasurement MeasureArc(WorkingImage& image);

// The same, also giving the linked pixels in the order they linked (the first point is not among them), for
// drawing the chain again elsewhere, e.g. on a smaller copy of the picture. `chain` is cleared first.
ArcMeasurement MeasureArc(WorkingImage& image, std::vector<Point>& chain);

// The rise of a measurement: the rows between the extreme point and the last point (not the first point,
// from whose row the rise line starts). 0 when the chain has no point.
std::int64_t RiseOf(const ArcMeasurement& measurement);

// rise * 4000 / chordLength as the measurement computes it: the product as an integer (in 64 bits, so a rise
// beyond 536,870 rows does not overflow), the division in double precision, the result stored as a float.
// No number when both are 0.
float BendValueOf(std::int64_t rise, float chordLength);

// The caption text for a bend value: its integer part, truncated toward zero and written in full, then
// " mM". "No arc found" when the value is no number (the chain had fewer than two points).
std::string FormatBendValue(float bendValue);

inline constexpr const char* kNoArcText = "No arc found";

}  // namespace bowmeter
