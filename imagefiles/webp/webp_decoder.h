#pragma once
// Reading a WebP file with libwebp into a working image, as webp_format_table.h says.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

DecodeOutcome DecodeWebP(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                         const LoadOptions& options);

}  // namespace bowmeter
