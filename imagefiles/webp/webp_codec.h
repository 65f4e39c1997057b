#pragma once
// The WebP codec: libwebp to read (libwebpdemux for animations) and to write, lossless.

#include "imagefiles/image_codec.h"

namespace bowmeter {

ImageCodec WebPCodec();

}  // namespace bowmeter
