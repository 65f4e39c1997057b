#pragma once
// Pens for the lines that the measurement draws: always one pixel wide.

#include "core/color.h"

namespace bowmeter {

enum class PenStyle { Solid, Dash };

struct Pen {
    PenStyle style = PenStyle::Solid;
    ColorRef color = kBlack;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// A dashed line paints this many pixels in the pen's colour, then this many in the background colour,
// the pattern running on along the line.
inline constexpr int kDashLength = 18;
inline constexpr int kGapLength = 6;

}  // namespace bowmeter
