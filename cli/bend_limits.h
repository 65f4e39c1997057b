#pragma once
// --limits=LOW:HIGH: the bends a lab accepts, and the verdict on each result.

#include <optional>
#include <string>
#include <string_view>

namespace bowmeter::cli {

// Either side may be open ("--limits=:500" has no low limit); both ends belong to the range.
struct BendLimits {
    std::optional<double> low;
    std::optional<double> high;
};

// "LOW:HIGH" as given on the command line; none when it is not two numbers (either may be empty) around one
// colon, or LOW is above HIGH, or neither is given.
std::optional<BendLimits> ParseBendLimits(std::string_view text);

// "pass" when the bend lies within the limits, "fail" when outside, "" when there is no number (no arc
// found, the picture not read). The bend is compared as measured, not as rounded for the caption.
std::string_view Verdict(float bend, const BendLimits& limits);

}  // namespace bowmeter::cli
