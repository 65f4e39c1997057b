#pragma once
// The BMP codec: this program's own reader and writer of BMP (and DIB) files.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec BmpCodec();

}  // namespace bowmeter
