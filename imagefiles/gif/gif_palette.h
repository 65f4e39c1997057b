#pragma once
// The fixed palette that 16-, 24- and 32-bit pictures are written with as GIF files: the 6 x 6 x 6 colour
// cube of the levels 0, 51, 102, 153, 204 and 255 (entries 0 to 215, red slowest, blue fastest), then 40
// greys between the cube's six. Black, white, yellow, red and blue are in the cube, so the marks that
// Process paints keep their exact colours. Each colour takes its closest entry by squared RGB distance,
// the lowest index on a tie (first match), without dithering.

#include <cstdint>

#include "core/color.h"
#include "core/color_table.h"

namespace bowmeter {

// The palette as a colour table of 256 entries.
const ColorTable& FixedGifPalette();

// The index of the entry closest to `color`: the same as ClosestIndex(FixedGifPalette(), color), in a few
// operations instead of a search.
std::uint8_t FixedGifPaletteIndex(ColorRef color);

}  // namespace bowmeter
