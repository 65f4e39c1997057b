#pragma once
// A bent strip drawn for the fit's tests: an arc of a circle (or a straight piece) of some thickness with
// square-cut ends, its coverage of each pixel taken from 4 x 4 samples, on a ground that may be lit
// unevenly. Exact enough that the strip's true bend is 4000 * sagitta / chord of its centreline.

#include <cstdint>

#include "core/working_image.h"

namespace bowmeter::testing {

struct DrawnStrip {
    double centerX = 0;  // the centreline circle; for a straight strip (radius 0) the strip's middle
    double centerY = 0;
    double radius = 0;   // 0: straight, along `fromDeg`
    double fromDeg = 0;  // the centreline's angles around the centre, image coordinates (y down)
    double toDeg = 0;
    double length = 0;  // straight strips only
    double thickness = 4;
    int ink = 30;  // the strip's level
};

// Ground level at (x, y): `ground` plus `slope` per pixel to the right (an uneven light).
struct DrawnGround {
    double level = 250;
    double slopeX = 0;
};

// The true bend of the strip's centreline: 2000 * tan(turn / 4), 0 for a straight strip.
double TrueBend(const DrawnStrip& strip);

// Draws the strip over the image's 24-bit picture, whose ground it paints first.
void DrawStrip(WorkingImage& image, const DrawnStrip& strip, const DrawnGround& ground = {});
// Draws a strip over what the picture already holds.
void AddStrip(WorkingImage& image, const DrawnStrip& strip);
// A dark filled rectangle (a ruler or a label's edge), axis-aligned.
void AddBlock(WorkingImage& image, int x0, int y0, int x1, int y1, int level);

}  // namespace bowmeter::testing
