#pragma once
// The JPEG codec: libjpeg (libjpeg-turbo) to read and to write.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec JpegCodec();

}  // namespace bowmeter
