#pragma once
// The TIFF codec: libtiff to read and to write.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec TiffCodec();

}  // namespace bowmeter
