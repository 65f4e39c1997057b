/*
 * Works out an arc's radius from its chord and rise, then scales all three lengths to millimetres.
 * Both steps read a bendValue that is not finite as a measurement without an arc and answer with
 * NaN.
 */
#include "core/arc_dimensions.h"

#include <cmath>
#include <limits>

namespace bowmeter {

namespace {

constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();

}  // namespace

float RadiusOf(const ArcMeasurement& measurement) {
    const std::int64_t rise = RiseOf(measurement);
    // With a rise of 0 the formula would divide by zero. Chord 20 and rise 5 give (100 + 25) / 10
    // = 12.5.
    if (rise == 0 || !std::isfinite(measurement.bendValue)) {
        return kNoNumber;
    }
    const auto chord = static_cast<double>(measurement.chordLength);
    const auto height = static_cast<double>(rise);
    return static_cast<float>((chord * chord / 4.0 + height * height) / (2.0 * height));
}

ArcLengthsMm InMillimetres(const ArcMeasurement& measurement, double pixelsPerMm) {
    // A straight chain passes this test, so its chord and its rise of 0 are still reported and
    // only the radius is NaN.
    if (!std::isfinite(measurement.bendValue)) {
        return {kNoNumber, kNoNumber, kNoNumber};
    }
    const auto toMm = [pixelsPerMm](double pixels) { return static_cast<float>(pixels / pixelsPerMm); };
    return {toMm(measurement.chordLength), toMm(static_cast<double>(RiseOf(measurement))),
            toMm(static_cast<double>(RadiusOf(measurement)))};
}

}  // namespace bowmeter
