#include "imagefiles/gif/gif_codec.h"

#include "imagefiles/gif/gif_decoder.h"
#include "imagefiles/gif/gif_encoder.h"

namespace bowmeter {

namespace {

// giflib decodes each row straight into the picture's (it is never given the whole screen to fill), so
// besides the file in memory a load takes only giflib's decoder state and LZW tables, some kilobytes.
LoadPlan PlanGifLoad(const PlannedFile& file, int /*threads*/) {
    return LoadPlan{DeclareGifPicture(file.head), file.fileBytes + (std::uint64_t{1} << 20)};
}

// A row of indices, the palette, giflib's LZW hash table and the file writer's block of 1 MiB.
std::uint64_t PlanGifSave(const DeclaredPicture& picture, int /*threads*/) {
    return std::uint64_t{picture.width} + (std::uint64_t{2} << 20);
}

}  // namespace

ImageCodec GifCodec() {
    ImageCodec codec{"GIF", "*.GIF", &HasGifSignature, &DecodeGif, &EncodeGifFile};
    codec.planLoad = &PlanGifLoad;
    codec.planSave = &PlanGifSave;
    codec.judgeHead = &JudgeGifHead;
    return codec;
}

}  // namespace bowmeter
