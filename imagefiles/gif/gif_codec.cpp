#include "imagefiles/gif/gif_codec.h"

#include "imagefiles/gif/gif_decoder.h"
#include "imagefiles/gif/gif_encoder.h"

namespace bowmeter {

ImageCodec GifCodec() { return ImageCodec{"GIF", "*.GIF", &HasGifSignature, &DecodeGif, &EncodeGifFile}; }

}  // namespace bowmeter
