#pragma once
// Decoding a PNG file held in memory into a new picture with libspng, following the conversion table.

#include <cstdint>
#include <span>
#include <string>

#include "core/working_image.h"
#include "imagefiles/file_result.h"
#include "imagefiles/image_files.h"

namespace bowmeter {

struct DecodeOutcome {
    HResult code = kSOk;
    std::string reason;  // empty on success
    [[nodiscard]] bool Ok() const { return code == kSOk; }
};

// Decodes `bytes` into `picture`, which must be empty. On failure `picture` may hold a partly filled
// picture, which the caller throws away. No gamma, colour profile, sBIT or background is applied.
DecodeOutcome DecodePngWithSpng(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                                const LoadOptions& options);

// True when `bytes` start with the eight-byte PNG signature.
bool HasPngSignature(std::span<const std::uint8_t> bytes);

}  // namespace bowmeter
