#pragma once
// Small pictures encoded as WebP into memory, for pages that carry their pictures inline.

#include <cstdint>
#include <vector>

#include "core/arc_thumbnail.h"

namespace bowmeter {

// Lossy WebP at `quality` (0-100) with the encoder's fastest method: thumbnails of a few hundred pixels a
// side take about a millisecond and a few kilobytes, photos included. Empty when the picture is empty or
// the encoder fails (out of memory).
std::vector<std::uint8_t> EncodeWebpInMemory(const RgbPicture& picture, float quality = 80.0F);

}  // namespace bowmeter
