#pragma once
// Decoding a PNG file, held in memory or read in pieces, into a new picture with libspng, following the
// conversion table.

#include <cstdint>
#include <span>
#include <string>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"
#include "imagefiles/codec_settings.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

// Decodes `bytes` into `picture`, which must be empty. On failure `picture` may hold a partly filled
// picture, which the caller throws away. No gamma, colour profile, sBIT or background is applied.
CodecOutcome DecodePngWithSpng(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                               const CodecSettings& options);

// The same for a file read a piece at a time (or held in memory): libspng then reads it through the
// reader's buffer.
CodecOutcome DecodePngWithSpng(PieceReader& file, WorkingImage& picture, const CodecSettings& options);

}  // namespace bowmeter
