#pragma once
// Reading a BMP (or DIB) file held in memory into a working image, as bmp_format_table.h decides.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

DecodeOutcome DecodeBmp(std::span<const std::uint8_t> file, WorkingImage& picture,
                        const LoadOptions& options);

}  // namespace bowmeter
