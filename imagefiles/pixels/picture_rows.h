#pragma once
// One row of a picture of any depth as 8-bit channels, for encoders whose format cannot store the
// picture's own layout: indexed pixels through the colour table, 16-bit 5-5-5 pixels widened.

#include <cstdint>

#include "core/working_image.h"

namespace bowmeter {

// Row y as blue, green, red bytes, 3 * Width() of them.
void ReadRowAsBgr(const WorkingImage& picture, int y, std::uint8_t* out);

// Row y as blue, green, red, alpha bytes, 4 * Width() of them; alpha is the pixel's top byte when the
// picture has an alpha channel and 255 otherwise.
void ReadRowAsBgra(const WorkingImage& picture, int y, std::uint8_t* out);

}  // namespace bowmeter
