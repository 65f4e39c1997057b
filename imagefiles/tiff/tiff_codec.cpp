#include "imagefiles/tiff/tiff_codec.h"

#include "imagefiles/tiff/tiff_decoder.h"
#include "imagefiles/tiff/tiff_encoder.h"

namespace bowmeter {

namespace {

// "II" or "MM" for the byte order, then 42 (classic TIFF) or 43 (BigTIFF) in that order.
bool HasTiffSignature(std::span<const std::uint8_t> head) {
    if (head.size() < 4) {
        return false;
    }
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

// The longest file a picture within the limit can need: 16-bit samples are read into the picture's 8-bit
// ones, so four channels of them stored uncompressed are twice the 32-bit picture; the strips' offsets
// and byte counts, the directories and the metadata add an eighth more and some megabytes.
std::uint64_t MaxTiffFileBytes(const CodecSettings& options) {
    const std::uint64_t margin = options.maxPixelBytes / 8 + (std::uint64_t{16} << 20);
    if (options.maxPixelBytes > (UINT64_MAX - margin) / 2) {
        return UINT64_MAX;
    }
    return 2 * options.maxPixelBytes + margin;
}

}  // namespace

ImageCodec TiffCodec() {
    ImageCodec codec{"TIFF", "*.TIF;*.TIFF", &HasTiffSignature, &DecodeTiff, &EncodeTiffFile};
    codec.planLoad = &PlanTiffLoad;
    codec.planSave = &PlanTiffSave;
    codec.decodeFromFile = &DecodeTiffFromFile;
    codec.judgeHead = &JudgeTiffHead;
    codec.maxFileBytes = &MaxTiffFileBytes;
    return codec;
}

}  // namespace bowmeter
