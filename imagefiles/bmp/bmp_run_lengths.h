#pragma once
// The run-length codes of RLE8 and RLE4 files decoded into an indexed picture, every run and every jump
// bounded by the row and the picture: a code that would write outside them makes the file damaged.

#include <cstdint>
#include <span>

#include "core/working_image.h"
#include "imagefiles/codec_outcome.h"

namespace bowmeter {

// Decodes `code` (RLE8 for an 8-bit picture, RLE4 for a 4-bit one) into `picture`, whose bytes are all 0
// beforehand. The first coded row is the bottom one. Pixels the code skips (by a jump, an early end of a
// row or of the picture) keep index 0. The code must end with the end-of-picture mark or with the end of
// the top row.
CodecOutcome DecodeRunLengths(std::span<const std::uint8_t> code, WorkingImage& picture);

// The same walk over `code` for a picture of `width` x `height` (4-bit when `fourBits`) without one: the
// same outcome DecodeRunLengths would give, and in `rows` how many rows codes set pixels in or end (the
// rows a jump passes over and those above the end are not counted). Cheap, so that a code that covers
// too little of its picture is refused before the picture is allocated.
CodecOutcome CountRunLengthRows(std::span<const std::uint8_t> code, int width, int height, bool fourBits,
                                int& rows);

}  // namespace bowmeter
