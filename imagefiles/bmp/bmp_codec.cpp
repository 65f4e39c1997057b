#include "imagefiles/bmp/bmp_codec.h"

#include "imagefiles/bmp/bmp_decoder.h"
#include "imagefiles/bmp/bmp_encoder.h"
#include "imagefiles/bmp/bmp_header.h"

namespace bowmeter {

ImageCodec BmpCodec() {
    return ImageCodec{"BMP", "*.BMP;*.DIB;*.RLE", &HasBmpSignature, &DecodeBmp, &EncodeBmpFile};
}

}  // namespace bowmeter
