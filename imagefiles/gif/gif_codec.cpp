#include "imagefiles/gif/gif_codec.h"

#include "imagefiles/gif/gif_decoder.h"
#include "imagefiles/gif/gif_encoder.h"

namespace bowmeter {

ImageCodec GifCodec() {
    ImageCodec codec{"GIF", "*.GIF", &HasGifSignature, &DecodeGif, &EncodeGifFile, &DeclareGifPicture};
    codec.judgeHead = &JudgeGifHead;
    return codec;
}

}  // namespace bowmeter
