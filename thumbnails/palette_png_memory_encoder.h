#pragma once
// Small pictures of few colours encoded as palette PNG into memory, for pages that carry their pictures
// inline: lossless, and for the black-and-white pictures Grey makes smaller and quicker than lossy WebP.

#include <cstdint>
#include <vector>

#include "core/arc_thumbnail.h"

namespace bowmeter {

// An 8-bit palette PNG of the picture when it has at most 256 colours; empty when it has more, or is
// empty, or is larger than a thumbnail needs (more than 2^24 pixels).
std::vector<std::uint8_t> EncodePalettePngInMemory(const RgbPicture& picture);

}  // namespace bowmeter
