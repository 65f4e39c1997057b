#pragma once
// Reading the first page of a TIFF file with libtiff into a working image, as tiff_format_table.h says.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/load_options.h"

namespace bowmeter {

DecodeOutcome DecodeTiff(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                         const LoadOptions& options);

}  // namespace bowmeter
