#pragma once
// Turning decoded TIFF samples into picture rows, one run of pixels of one row at a time (a whole row of a
// strip, or the part of a row that one tile holds).

#include <cstdint>

#include "core/working_image.h"
#include "imagefiles/tiff/tiff_format_table.h"

namespace bowmeter {

// How the samples of one pixel lie in a decoded row: contiguous, `samplesPerPixel` of them, each of
// `bitsPerSample` bits (16-bit samples in the machine's byte order, as libtiff gives them).
struct TiffSampleLayout {
    int bitsPerSample = 8;
    int samplesPerPixel = 1;
    int colorSamples = 1;  // 1 grey, 3 RGB
    bool whiteIsZero = false;
};

class TiffRowConverter {
  public:
    TiffRowConverter(const TiffConversion& conversion, const TiffSampleLayout& layout, WorkingImage& picture)
        : conversion_(conversion), layout_(layout), picture_(picture) {}

    // Pixels x0 .. x0 + count - 1 of row y from `samples`, which start at pixel x0 (x0 is a whole number of
    // bytes into the row for packed samples, as tile widths are multiples of 16).
    void Put(int y, int x0, int count, const std::uint8_t* samples) const;

    // True when a row's samples are its pixels as they are (indices), so that Put would only copy them.
    [[nodiscard]] bool CopiesAsTheyAre() const { return conversion_.route == TiffRoute::kCopyIndices; }

    // Sets the padding bytes at the end of every row, which no run covers.
    void ClearPadding() const;

  private:
    void PutSamples(std::uint8_t* out, int count, const std::uint8_t* samples) const;

    const TiffConversion& conversion_;
    TiffSampleLayout layout_;
    WorkingImage& picture_;
};

// Pillow's and libtiff's rule for associated alpha: colour * 255 / alpha, cut to 255; alpha 0 gives 0.
inline std::uint8_t Unpremultiply(int value, int alpha) {
    if (alpha == 0) {
        return 0;
    }
    const int straight = value * 255 / alpha;
    return static_cast<std::uint8_t>(straight > 255 ? 255 : straight);
}

}  // namespace bowmeter
