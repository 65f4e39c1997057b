#pragma once
// What a GIF file becomes in the working image. A GIF frame is always 8-bit indices into a colour table of
// 2 to 256 entries, so the table is short:
//
//  - the first frame (image) of the file is read; later frames of an animation are not;
//  - it becomes an 8-bit indexed picture whose colour table is the frame's own (local) table, or the
//    file's global one where the frame has none; positions past the table's entries stay black;
//  - transparency (the graphic control extension's transparent index) is dropped, as palette
//    transparency is dropped for PNG: the colour table has no alpha;
//  - the picture takes the size of the logical screen, grown where the frame reaches past it; pixels
//    outside the frame's rectangle take the screen's background index;
//  - interlaced frames arrive in row order.

#include <cstdint>

namespace bowmeter {

enum class GifColorTableSource : std::uint8_t { kLocal, kGlobal, kNone };

struct GifConversion {
    bool hasLocalTable;
    bool hasGlobalTable;
    // What the picture becomes; kNone: refused, there are no colours.
    GifColorTableSource colors;
    int depth;
};

const GifConversion& FindGifConversion(bool hasLocalTable, bool hasGlobalTable);

}  // namespace bowmeter
