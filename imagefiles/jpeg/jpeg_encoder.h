#pragma once
// Writing a picture as a JPEG file with libjpeg (libjpeg-turbo): baseline 8-bit YCbCr at quality 90,
// libjpeg's accurate integer DCT, the chroma at full resolution (4:4:4) from quality 90 on (below it
// libjpeg's 4:2:0). JPEG holds neither alpha nor a colour table, so every
// picture is written by its colours: 24- and 32-bit rows go to libjpeg as they are (the top byte of a
// 32-bit pixel, alpha or not, is dropped), indexed and 16-bit rows are first expanded to 8-bit channels.

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"

namespace bowmeter {

inline constexpr int kJpegSaveQuality = 90;
inline constexpr int kFullChromaFromQuality = 90;

// Encodes `picture` (not empty) and writes it to the open file `fd`.
CodecOutcome EncodeJpegFile(const WorkingImage& picture, int fd, const CodecSettings& settings = {});

}  // namespace bowmeter
