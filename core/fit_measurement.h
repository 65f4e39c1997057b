#pragma once
// The measurement by fit: the strip found as the widest dark object of a picture whose light has been
// evened out, a circle fitted to its centreline, and the bend taken as 4000 x sagitta / chord of that
// centreline between the strip's two ends. Unlike the chain measurement (MeasureArc) it is meant for
// photos: uneven light, noise, dust, rulers and labels in the frame, thick or tilted strips.

#include <vector>

#include "core/fit_point.h"
#include "core/measurement_warnings.h"
#include "core/working_image.h"

namespace bowmeter {

enum class ArcDirection : std::uint8_t {
    Up,    // the arc's middle lies above its chord (toward the picture's top once the tilt is taken out)
    Down,  // below it
};

struct FitMeasurement {
    bool found = false;  // false: no strip was found (warnings say why); the numbers below are NaN

    // The fitted centreline circle in pixel coordinates: pixel (x, y) covers x - 0.5 .. x + 0.5, so whole
    // numbers are pixel centres.
    double centerX = 0.0;
    double centerY = 0.0;
    double radius = 0.0;  // infinity for a straight strip

    FitPoint start;  // the centreline's ends, where the strip's darkness falls to half its plateau;
    FitPoint end;    // start is the left one (the upper one for a vertical chord)
    FitPoint
        middle;  // the centreline's point farthest from the chord (on the chord's perpendicular bisector)

    double chord = 0.0;      // start to end
    double sagitta = 0.0;    // chord's middle to `middle`, perpendicular to the chord; 0 for a straight strip
    float bendValue = 0.0F;  // 4000 x sagitta / chord, as a float like the chain's bend; NaN when !found
    double tiltDeg =
        0.0;  // the chord's angle to the picture's rows, -90 < tilt <= 90, positive rising to the right
    double arcDeg = 0.0;     // the angle the centreline turns through between its ends, 0 to 360
    double thickness = 0.0;  // the strip's mean thickness across the centreline, in pixels
    double fitRms = 0.0;     // RMS distance of the centreline points from the fitted circle, in pixels
    ArcDirection direction = ArcDirection::Up;
    int threshold = 0;  // the level (0-255, the ground's brightness at 255) at which the strip was cut out

    MeasurementWarnings warnings;
};

// Measures the strip without changing the picture. An empty image gives found = false and NoArc.
FitMeasurement FitArc(const WorkingImage& image);

// Draws a fit's marks into the picture, 1 px wide as the chain's are: the fitted centreline from start to
// end in yellow, the chord dashed red from start to end, the sagitta solid blue from the chord's middle to
// `middle`. Nothing is drawn for a measurement that found nothing.
void DrawFitMarks(WorkingImage& image, const FitMeasurement& measurement);

// The fitted centreline from start through middle to end as points about `spacing` pixels apart, start and
// end included: for drawing it at any scale. A straight strip, or one whose circle is too large for its
// points to keep their precision, is its chord. Nothing for a measurement that found nothing.
std::vector<FitPoint> CentrelinePoints(const FitMeasurement& measurement, double spacing);

// FitArc, then DrawFitMarks: the work behind "Measure by fit".
FitMeasurement MeasureArcByFit(WorkingImage& image);

}  // namespace bowmeter
