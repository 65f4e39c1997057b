#pragma once
// Named doubts about a result. A measurement that may be wrong says so with one of these codes, so that a
// script or a report can tell a doubtful bend from a sound one instead of taking every number alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/arc_measurement.h"

namespace bowmeter {

// In the order the codes are listed wherever a result shows them.
enum class MeasurementWarning : std::uint8_t {
    ChainStartsAtBorder,  // "chain-starts-at-border": the chain's first point lies on the picture's edge
    ChordSpansPicture,    // "chord-spans-picture": the chord runs (nearly) corner to corner
    ThresholdSplitsBackground,  // "threshold-splits-background": more than half the picture is dark
    ShortChain,                 // "short-chain": the chain or strip spans less than a fifth of the width
    NoArc,                      // "no-arc": nothing was found to measure
    PoorFit,                    // "poor-fit": the strip is no clean circular arc (residual above its bound)
    SeveralCandidates,          // "several-candidates": another dark object spans nearly as far as the strip
    ArcLeavesPicture,           // "arc-leaves-picture": an end of the strip lies on the picture's edge
};

// The code as results show it, e.g. "poor-fit".
std::string_view WarningCode(MeasurementWarning warning);

// A set of warnings; iterating gives them in the enum's order.
class MeasurementWarnings {
  public:
    void Add(MeasurementWarning warning) { bits_ |= Bit(warning); }
    [[nodiscard]] bool Has(MeasurementWarning warning) const { return (bits_ & Bit(warning)) != 0; }
    [[nodiscard]] bool Empty() const { return bits_ == 0; }
    [[nodiscard]] std::vector<MeasurementWarning> List() const;
    // The codes joined by `separator`: "poor-fit;short-chain"; empty for none.
    [[nodiscard]] std::string Joined(std::string_view separator) const;
    friend bool operator==(const MeasurementWarnings&, const MeasurementWarnings&) = default;

  private:
    static std::uint32_t Bit(MeasurementWarning w) { return 1U << static_cast<unsigned>(w); }
    std::uint32_t bits_ = 0;
};

// The share of the picture's pixels that are not white (0 to 1; 0 for an empty image): what the chain
// method takes for drawing.
double NonWhiteShare(const WorkingImage& image);

// The plausibility of a chain measurement (MeasureArc's result) on a picture of width x height pixels
// of which `darkShare` (NonWhiteShare, taken before or after the marks: they change it by a few pixels)
// is not white.
MeasurementWarnings ChainWarnings(const ArcMeasurement& measurement, int width, int height, double darkShare);

}  // namespace bowmeter
