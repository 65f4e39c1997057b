#pragma once
// Reading a JPEG file with libjpeg (libjpeg-turbo) into a working image, as jpeg_format_table.h says.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

CodecOutcome DecodeJpeg(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const LoadOptions& options);

}  // namespace bowmeter
