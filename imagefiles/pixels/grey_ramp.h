#pragma once
// The colour table that an indexed grey picture gets, whatever file format it came from.

#include "core/color_table.h"

namespace bowmeter {

// 2^bitDepth entries (bitDepth 1 to 8), sample value v showing as v * 255 / (2^bitDepth - 1).
ColorTable GreyRamp(int bitDepth);

}  // namespace bowmeter
