#pragma once
// Undoes the PNG row filters (None, Sub, Up, Average, Paeth) of 8-bit samples straight into the rows of the
// picture in their final layout, so that no decoded copy of the whole picture exists besides the picture.
//
// The filters work on each byte with its neighbours of the same channel: the byte one pixel to the left
// and the bytes above. Channels never mix, so a filter can be undone with the channels already in their
// places in the picture's row (blue, green, red; grey repeated; alpha last), reading the neighbours from
// there: the row above is the picture's previous row.

#include <array>
#include <cstdint>
#include <span>

#include "core/working_image.h"

namespace bowmeter {

// How one PNG pixel of 8-bit samples becomes one picture pixel.
enum class PngRowLayout : std::uint8_t {
    kIndex,            // grey or palette index -> 8-bit index
    kRgbToBgr,         // R, G, B -> B, G, R
    kRgbaToBgra,       // R, G, B, A -> B, G, R, A
    kGreyAlphaToBgra,  // Y, A -> Y, Y, Y, A
    kGreyKeyToBgra,    // Y -> Y, Y, Y, A with A = 0 where Y equals the colour key, 255 elsewhere
    kRgbKeyToBgra,     // R, G, B -> B, G, R, A with A = 0 where R, G, B equal the colour key
};

// Bytes of one PNG pixel for the layout.
int PngBytesPerPixel(PngRowLayout layout);

// `filtered` holds rows [firstRow, endRow) of the PNG picture, each a filter-type byte followed by
// image.Width() PNG pixels; they are unfiltered into the same rows of `image` (padding zeroed), whose depth
// matches the layout (8, 24 or 32 bits) and whose rows above firstRow are done. `colorKey` (red, green, blue;
// grey in all three) is used by the two key layouts. False when a row has a filter type above 4; the rows
// before it are then written.
bool UnfilterPngRows(PngRowLayout layout, std::span<const std::uint8_t> filtered, const WorkingImage& image,
                     const std::array<std::uint8_t, 3>& colorKey, int firstRow, int endRow);

// Rows wider than a band go piece by piece, at most this many pixels a piece.
inline constexpr int kMaxRowPiecePixels = 1 << 18;

// The same for a piece of row y alone: `pixels` holds PNG pixels [firstPixel, firstPixel + count) of the
// row, after its filter byte, which is `filterType`; count is at most kMaxRowPiecePixels. The pixels left of
// firstPixel and the rows above are done. The row's padding is zeroed with its last piece. False for a
// filter type above 4.
bool UnfilterPngRowPiece(PngRowLayout layout, int filterType, std::span<const std::uint8_t> pixels,
                         const WorkingImage& image, const std::array<std::uint8_t, 3>& colorKey, int y,
                         int firstPixel);

}  // namespace bowmeter
