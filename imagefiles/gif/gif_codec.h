#pragma once
// The GIF codec: giflib reads the first frame and writes one.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec GifCodec();

}  // namespace bowmeter
