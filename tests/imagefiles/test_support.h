#pragma once
// Helpers for the image-file tests: PNG chunks built by hand and the picture read back as a hash. The
// shared test support (folders, files, picture comparisons) comes with it, as every image-file test uses it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/working_image.h"
#include "tests/support/file_bytes.h"
#include "tests/support/picture_compare.h"
#include "tests/support/temporary_folder.h"

namespace bowmeter::testing {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// PNG files built chunk by chunk.
Bytes PngSignature();
void AppendChunk(Bytes& png, std::string_view type, const Bytes& data);
Bytes IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace = 0);
// Offset of the first chunk of `type` (its length field); npos when there is none.
std::size_t FindChunk(const Bytes& png, std::string_view type);

// SHA-256 of the picture read back pixel by pixel, rows from the top: R, G, B from GetPixel and, with
// `withAlpha`, the pixel's top byte as A.
std::string PictureSha256(const WorkingImage& image, bool withAlpha);

}  // namespace bowmeter::testing
