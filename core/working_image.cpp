/*
 * Holds a picture as one block of bottom-up rows, each padded to a multiple of four bytes, with
 * its size, depth and colour table. Creation checks the sizes and allocates before it changes any
 * field, so a failed call leaves the picture null. The drawing surface is bound while requests are
 * open, and the picture must not be swapped or destroyed during that time. Copies to 32-bit words
 * choose a row loop by depth.
 */
#include "core/working_image.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "core/pixel_formats.h"
#include "core/word_rows.h"

namespace bowmeter {

bool WorkingImage::IsValidDepth(int depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes.
std::optional<std::int64_t> WorkingImage::RowBytesFor(std::int64_t width, int depth) {
    if (width < 1 || width > std::numeric_limits<std::int32_t>::max() || !IsValidDepth(depth)) {
        return std::nullopt;
    }
    // At most 2^31 pixels of 32 bits: the bit count stays far inside 64 bits.
    return (width * depth + 31) / 32 * 4;
}

std::optional<std::int64_t> WorkingImage::PixelMemoryBytes(std::int64_t width, std::int64_t height,
                                                           int depth) {
    const auto rowBytes = RowBytesFor(width, depth);
    if (!rowBytes || height < 1 || height > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    // The largest width and height at 32 bits come to nearly 2^64 bytes, more than a signed 64-bit
    // number holds, so the product is checked.
    if (__builtin_mul_overflow(*rowBytes, height, &total)) {
        return std::nullopt;
    }
    return total;
}

// The surface and its request count stay with their own objects, which is why neither picture may
// have a request open.
void WorkingImage::Swap(WorkingImage& other) noexcept {
    assert(openRequests_ == 0 && other.openRequests_ == 0);
    std::swap(memory_, other.memory_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(depth_, other.depth_);
    std::swap(hasAlpha_, other.hasAlpha_);
    std::swap(rowBytes_, other.rowBytes_);
    std::swap(colors_, other.colors_);
}

// Points at the top row, so the next row down lies rowBytes_ lower in memory. With 3 rows of 16
// bytes the offset is 32.
std::uint8_t* WorkingImage::Bits() const {
    if (memory_.empty()) {
        return nullptr;
    }
    // Bottom-up rows: the top row is the last one in memory.
    return memory_.data() +
           (static_cast<std::ptrdiff_t>(height_) - 1) * static_cast<std::ptrdiff_t>(rowBytes_);
}

bool WorkingImage::Create(int width, int height, int depth, bool withAlpha) {
    return CreateWith(width, height, depth, withAlpha, true);
}

// The memory is not asked for zeroed, so the caller must write the pixels before anything reads
// them.
bool WorkingImage::CreateForDecoding(int width, int height, int depth, bool withAlpha) {
    return CreateWith(width, height, depth, withAlpha, false);
}

// An existing picture is never replaced: the assertion stops a debug build, and a release build
// returns false. Alpha is accepted at 32 bits only.
bool WorkingImage::CreateWith(int width, int height, int depth, bool withAlpha, bool zeroed) {
    assert(IsNull());
    if (!IsNull() || (withAlpha && depth != 32)) {
        return false;
    }
    const auto rowBytes = RowBytesFor(width, depth);
    const auto total = PixelMemoryBytes(width, height, depth);
    // Half the range of size_t keeps offsets within the block representable as signed pointer
    // differences; this limit matters where size_t has 32 bits.
    if (!rowBytes || !total ||
        static_cast<std::uint64_t>(*total) > std::numeric_limits<std::size_t>::max() / 2) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(*total);
    PixelMemory memory = zeroed ? PixelMemory::Allocate(bytes) : PixelMemory::AllocateForOverwrite(bytes);
    if (memory.empty()) {
        return false;
    }
    // Nothing below can refuse the request any more, so the fields change together.
    memory_ = std::move(memory);
    width_ = width;
    height_ = height;
    depth_ = depth;
    hasAlpha_ = withAlpha;
    rowBytes_ = *rowBytes;
    colors_ = ColorTable{};
    // Gives 2, 16 or 256 entries, and 0 above 8 bits, which makes SetColorTable do nothing there.
    colors_.size = depth <= 8 ? 1 << depth : 0;
    return true;
}

void WorkingImage::Destroy() {
    assert(openRequests_ == 0);
    memory_ = PixelMemory{};
    width_ = 0;
    height_ = 0;
    depth_ = 0;
    hasAlpha_ = false;
    rowBytes_ = 0;
    colors_ = ColorTable{};
}

void WorkingImage::SetColorTable(int first, int count, const RgbQuad* entries) {
    // In 64 bits, so that no first index and count can overflow the end.
    const std::int64_t begin = std::max<std::int64_t>(first, 0);
    const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(first) + count, colors_.size);
    for (std::int64_t i = begin; i < end; ++i) {
        // Entries that fall before index 0 are skipped, not shifted: first = -2 with count = 5
        // stores entries[2] to entries[4] at 0 to 2.
        colors_.entries[static_cast<std::size_t>(i)] = entries[i - first];
    }
}

// The coordinates are checked by the assertion alone, so callers must keep them inside the picture
// in release builds.
ColorRef WorkingImage::GetPixel(int x, int y) const {
    assert(x >= 0 && x < width_ && y >= 0 && y < height_);
    ColorRef color = kInvalidColor;
    VisitPixelFormat(depth_, [&](auto format) { color = format.Read(Row(y), x, colors_); });
    return color;
}

// Requests nest: only the first binds the surface, and later ones get the same surface back. Each
// needs its own ReleaseDC.
DrawingSurface& WorkingImage::GetDC() {
    if (openRequests_++ == 0) {
        surface_.Bind(IsNull() ? nullptr : this);
    }
    return surface_;
}

void WorkingImage::ReleaseDC() {
    assert(openRequests_ > 0);
    // The surface is unbound by the last release; a surplus one leaves the count at 0 instead of
    // making it negative.
    if (openRequests_ > 0 && --openRequests_ == 0) {
        surface_.Unbind();
    }
}

namespace {

// Does no range checks; CopyToRgb32 has already cut the rectangle to the picture.
template <class Format>
void CopyRowsToRgb32(const WorkingImage& image, std::uint32_t* dest, std::ptrdiff_t destStride, int left,
                     int top, int columns, int rows) {
    const ColorTable& colors = image.Colors();
    auto* out = reinterpret_cast<std::uint8_t*>(dest);
    IndexWords indexWords{};
    // Built once before the rows, so that each 8-bit pixel costs one table lookup.
    if constexpr (Format::kDepth == 8) {
        indexWords = WordsOfTable(colors);
    }
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = image.Row(top + y);
        auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * destStride);
        if constexpr (Format::kDepth == 24) {
            BgrToWords(row + 3 * static_cast<std::ptrdiff_t>(left), columns, target);
        } else if constexpr (Format::kDepth == 8) {
            IndexedToWords(row + left, columns, indexWords, target);
        } else if constexpr (Format::kDepth == 32) {
            for (int x = 0; x < columns; ++x) {
                std::uint32_t word = 0;
                // memcpy reads the word without assuming alignment. The stored top byte is then
                // overridden with 255, so alpha doesn't reach the destination.
                std::memcpy(&word, row + 4 * static_cast<std::ptrdiff_t>(left + x), 4);
                target[x] = word | 0xFF000000U;
            }
        } else {
            // Depths 1, 4 and 16 are converted a pixel at a time.
            for (int x = 0; x < columns; ++x) {
                target[x] = Format32::Encode(Format::Read(row, left + x, colors));
            }
        }
    }
}

}  // namespace

void WorkingImage::CopyToRgb32(std::uint32_t* dest, std::ptrdiff_t destStride, int columns, int rows) const {
    CopyToRgb32(dest, destStride, 0, 0, columns, rows);
}

void WorkingImage::CopyToRgb32(std::uint32_t* dest, std::ptrdiff_t destStride, int left, int top, int columns,
                               int rows) const {
    // Also catches a null picture, whose width of 0 no left edge can be below, and keeps the upper
    // limits of the clamps positive.
    if (left < 0 || top < 0 || left >= width_ || top >= height_) {
        return;
    }
    columns = std::clamp(columns, 0, width_ - left);
    rows = std::clamp(rows, 0, height_ - top);
    VisitPixelFormat(depth_, [&](auto format) {
        CopyRowsToRgb32<decltype(format)>(*this, dest, destStride, left, top, columns, rows);
    });
}

}  // namespace bowmeter
