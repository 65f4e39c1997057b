#pragma once
// The PNG codec: the fast decoder for the common kinds of file, libspng for every other, and the encoder.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec PngCodec();

}  // namespace bowmeter
