/*
 * Turns LOW:HIGH text into two optional bounds and tests a bend against them. Parsing splits at
 * the single colon and reads each side through one helper, which keeps an open side apart from a
 * malformed one: the first empties the optional, the second rejects the whole text.
 */
#include "cli/bend_limits.h"

#include <charconv>
#include <cmath>

namespace bowmeter::cli {

namespace {

// An empty side is open; anything else must be a finite number and nothing more.
bool ReadSide(std::string_view text, std::optional<double>& side) {
    if (text.empty()) {
        side.reset();
        return true;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requiring ptr at the end rejects trailing text such as "5x"; isfinite is needed because
    // from_chars accepts "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return false;
    }
    side = value;
    return true;
}

}  // namespace

std::optional<BendLimits> ParseBendLimits(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    BendLimits limits;
    if (!ReadSide(text.substr(0, colon), limits.low) || !ReadSide(text.substr(colon + 1), limits.high)) {
        return std::nullopt;
    }
    if (!limits.low && !limits.high) {
        return std::nullopt;
    }
    if (limits.low && limits.high && *limits.low > *limits.high) {
        return std::nullopt;
    }
    return limits;
}

std::string_view Verdict(float bend, const BendLimits& limits) {
    if (!std::isfinite(bend)) {
        return "";
    }
    // Widening float to double is exact, so a bend of 500 still passes against a high limit of
    // 500.
    const double value = bend;
    const bool tooLow = limits.low && value < *limits.low;
    const bool tooHigh = limits.high && value > *limits.high;
    return tooLow || tooHigh ? "fail" : "pass";
}

}  // namespace bowmeter::cli
