/*
 * Shrinks a picture to a view by dividing it into boxes, one per view pixel, and writing each
 * box's mean colour or the colour of a mark found in it. ReduceForView clamps the request, works
 * out where the columns' boxes start, picks the pixel format once and hands bands of view rows to
 * ReduceRows. The bands share the picture and the column starts read-only and write separate rows
 * of the destination, so they need no locking.
 */
#include "core/view_reduction.h"

#include <algorithm>
#include <vector>

#include "core/pixel_formats.h"
#include "core/row_bands.h"

namespace bowmeter {

namespace {

// The marks as 0x00RRGGBB, each with a bit of its own; a higher bit wins where marks meet.
constexpr std::uint32_t kYellowRgb = 0xFFFF00U;
constexpr std::uint32_t kBlueRgb = 0x0000FFU;
constexpr std::uint32_t kRedRgb = 0xFF0000U;
constexpr std::uint32_t kYellowBit = 1;
constexpr std::uint32_t kBlueBit = 2;
constexpr std::uint32_t kRedBit = 4;

// Only an exact match counts: 0xFFFF01 gives 0 and goes into the mean like any other colour.
std::uint32_t MarkBit(std::uint32_t rgb) {
    return rgb == kYellowRgb ? kYellowBit : rgb == kBlueRgb ? kBlueBit : rgb == kRedRgb ? kRedBit : 0;
}

// Expects at least one bit set, since whatever is neither red nor blue comes out yellow. Marks 3
// (yellow and blue) give blue.
std::uint32_t MarkColor(std::uint32_t marks) {
    return (marks & kRedBit) != 0 ? kRedRgb : (marks & kBlueBit) != 0 ? kBlueRgb : kYellowRgb;
}

// Pixel x of a row as 0x00RRGGBB.
template <class Format>
std::uint32_t RgbAt(const std::uint8_t* row, int x, const ColorTable& colors) {
    // The bytes lie in the order blue, green, red; a 32-bit pixel's fourth byte is left out, so it
    // can't upset the comparison in MarkBit.
    if constexpr (Format::kDepth == 24 || Format::kDepth == 32) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(Format::kDepth / 8) * x;
        return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
    } else {
        return Format24::Encode(Format::Read(row, x, colors));
    }
}

// The sums have 64 bits because a 32-bit sum of 255s would overflow after about 16.8 million
// pixels, which one box of a large picture can hold.
struct BoxSums {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    std::uint32_t marks = 0;
};

// First picture row or column of view row or column `v` of a view `viewSize` long over `size` pixels.
int BoxStart(int v, int viewSize, int size) {
    // The product is taken in 64 bits, as v * size can pass 32. For 10 pixels in a view of 4 the
    // starts are 0, 2, 5, 7 and 10, so boxes differ in size but leave no gap and never overlap.
    return static_cast<int>(static_cast<std::int64_t>(v) * size / viewSize);
}

// firstRow and endRow count from the top of the part, not of the view; part.top is added only to
// find the picture's rows.
template <class Format>
void ReduceRows(const WorkingImage& image, int viewHeight, const ViewPart& part,
                const std::vector<int>& columnStarts, int firstRow, int endRow, std::uint8_t* dest,
                std::ptrdiff_t destStride) {
    const ColorTable& colors = image.Colors();
    std::vector<BoxSums> boxes(static_cast<std::size_t>(part.width));
    for (int r = firstRow; r < endRow; ++r) {
        const int y0 = BoxStart(part.top + r, viewHeight, image.Height());
        const int y1 = BoxStart(part.top + r + 1, viewHeight, image.Height());
        std::fill(boxes.begin(), boxes.end(), BoxSums{});
        // Picture rows are read one after another across all boxes, rather than box by box, so
        // that memory is walked in order.
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = image.Row(y);
            for (int c = 0; c < part.width; ++c) {
                BoxSums& box = boxes[static_cast<std::size_t>(c)];
                const int x1 = columnStarts[static_cast<std::size_t>(c) + 1];
                for (int x = columnStarts[static_cast<std::size_t>(c)]; x < x1; ++x) {
                    const std::uint32_t rgb = RgbAt<Format>(row, x, colors);
                    box.red += rgb >> 16;
                    box.green += (rgb >> 8) & 0xFFU;
                    box.blue += rgb & 0xFFU;
                    box.marks |= MarkBit(rgb);
                }
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(dest + static_cast<std::ptrdiff_t>(r) * destStride);
        for (int c = 0; c < part.width; ++c) {
            const BoxSums& box = boxes[static_cast<std::size_t>(c)];
            if (box.marks != 0) {
                out[c] = 0xFF000000U | MarkColor(box.marks);
                continue;
            }
            const auto count = static_cast<std::uint64_t>(columnStarts[static_cast<std::size_t>(c) + 1] -
                                                          columnStarts[static_cast<std::size_t>(c)]) *
                               static_cast<std::uint64_t>(y1 - y0);
            // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2
            // = 3.
            const auto mean = [count](std::uint64_t sum) {
                return static_cast<std::uint32_t>((sum + count / 2) / count);
            };
            out[c] = 0xFF000000U | (mean(box.red) << 16) | (mean(box.green) << 8) | mean(box.blue);
        }
    }
}

}  // namespace

void ReduceForView(const WorkingImage& image, int viewWidth, int viewHeight, ViewPart part,
                   std::uint32_t* dest, std::ptrdiff_t destStride) {
    if (image.IsNull()) {
        return;
    }
    // Must follow the null check, because std::clamp needs an upper limit of at least 1 here. A
    // view no larger than the picture is also what keeps the count in ReduceRows above zero.
    viewWidth = std::clamp(viewWidth, 1, image.Width());
    viewHeight = std::clamp(viewHeight, 1, image.Height());
    part.left = std::clamp(part.left, 0, viewWidth);
    part.top = std::clamp(part.top, 0, viewHeight);
    // Relies on left and top being clamped already, so that the room left over can't be negative.
    part.width = std::clamp(part.width, 0, viewWidth - part.left);
    part.height = std::clamp(part.height, 0, viewHeight - part.top);
    if (part.width == 0 || part.height == 0) {
        return;
    }
    // One entry more than there are columns: the last one closes the last box.
    std::vector<int> columnStarts(static_cast<std::size_t>(part.width) + 1);
    for (int c = 0; c <= part.width; ++c) {
        columnStarts[static_cast<std::size_t>(c)] = BoxStart(part.left + c, viewWidth, image.Width());
    }
    // What one view row costs: its boxes' share of the picture's pixels.
    const std::int64_t pixelsPerRow = static_cast<std::int64_t>(columnStarts.back() - columnStarts.front()) *
                                      ((image.Height() + viewHeight - 1) / viewHeight);
    auto* out = reinterpret_cast<std::uint8_t*>(dest);
    VisitPixelFormat(image.Depth(), [&](auto format) {
        ForRowBands(part.height, pixelsPerRow, [&](int firstRow, int endRow) {
            ReduceRows<decltype(format)>(image, viewHeight, part, columnStarts, firstRow, endRow, out,
                                         destStride);
        });
    });
}

}  // namespace bowmeter
