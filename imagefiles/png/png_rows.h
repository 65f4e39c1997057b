#pragma once
// The picture's rows as a PNG file holds them: the file's layout for a picture, one row converted into it
// (blue, green, red become red, green, blue), and the row filters.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

enum PngColorType : std::uint8_t { kPngRgb = 2, kPngIndexed = 3, kPngRgba = 6 };

struct PngLayout {
    PngColorType colorType;
    std::uint8_t bitDepth;
    std::size_t bytesPerPixel;  // for the Sub filter: at least 1
    std::size_t rowBytes;       // bytes of one row without its filter byte
};

// Indexed pictures (1, 4, 8 bits) as palette files at the same bit depth; 16- and 24-bit pictures and
// 32-bit pictures without alpha as 8-bit RGB; 32-bit pictures with alpha as 8-bit RGBA.
PngLayout PngLayoutOf(const WorkingImage& picture);

// Writes row `y` of `picture` in the file's layout (PngLayoutOf's rowBytes bytes): RGB or RGBA bytes, or
// the packed indices as they are.
void ConvertRowForPng(const WorkingImage& picture, int y, std::uint8_t* out);

// The PNG row filters offered: each row is stored as its difference from the row above (Up) or from the
// pixel to its left (Sub), or as it is (None).
enum class PngRowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// Writes the filter byte and the filtered row (rowBytes + 1 bytes) to `out`; `above` is the row above in
// the file's layout, zeros for the top row.
void FilterPngRow(PngRowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t rowBytes, std::size_t bytesPerPixel, std::uint8_t* out);

// Whether FilterPictureRow takes `picture`: 24- and 32-bit pictures, whose rows are converted and
// filtered in one pass.
bool FiltersPictureRows(const WorkingImage& picture);

// Row `y` of `picture` filtered as FilterPngRow does it on the row converted by ConvertRowForPng (with the
// row above converted too), in one pass over the picture's rows; FiltersPictureRows(picture) must hold.
void FilterPictureRow(PngRowFilter filter, const WorkingImage& picture, int y, const PngLayout& layout,
                      std::uint8_t* out);

// Each version of the filters' subtraction this processor runs, plain first, for tests that compare them.
using SubtractRowsFunction = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                      std::size_t bytes);
std::vector<SubtractRowsFunction> SubtractRowsVersions();

}  // namespace bowmeter
