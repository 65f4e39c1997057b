/*
 * Turns pixel and line requests into stored values in the bound picture's rows, with the format
 * chosen once per call from its depth. Pixel calls take explicit coordinates, while lines depend
 * on the pen, position and dash phase left by earlier calls. LineTo advances the position,
 * discards lines that cannot touch the picture, and hands the rest to DrawLine, which clips pixel
 * by pixel.
 */
#include "core/drawing_surface.h"

#include <algorithm>
#include <cstdlib>

#include "core/line_raster.h"
#include "core/pixel_formats.h"
#include "core/working_image.h"

namespace bowmeter {

namespace {

// A null picture counts as outside, so callers may dereference picture_ once this returns true.
bool Inside(const WorkingImage* picture, std::int64_t x, std::int64_t y) {
    return picture != nullptr && x >= 0 && y >= 0 && x < picture->Width() && y < picture->Height();
}

}  // namespace

void DrawingSurface::Bind(WorkingImage* picture) {
    picture_ = picture;
    pen_ = Pen{};
    position_ = Point{};
    dashPhase_ = 0;
}

void DrawingSurface::Unbind() { Bind(nullptr); }

ColorRef DrawingSurface::GetPixel(int x, int y) const {
    if (!Inside(picture_, x, y)) {
        return kInvalidColor;
    }
    return picture_->GetPixel(x, y);
}

ColorRef DrawingSurface::SetPixel(int x, int y, ColorRef color) {
    if (!Inside(picture_, x, y)) {
        return kInvalidColor;
    }
    std::uint8_t* row = picture_->Row(y);
    const ColorTable& colors = picture_->Colors();
    ColorRef stored = kInvalidColor;
    VisitPixelFormat(picture_->Depth(), [&](auto format) {
        // The value is read back because encoding can lose precision: at 16 bits a red of 100 is
        // stored as 12 and reads as 99.
        format.Store(row, x, format.Encode(color & 0xFFFFFF, colors));
        stored = format.Read(row, x, colors);
    });
    return stored;
}

Pen DrawingSurface::SelectPen(const Pen& pen) {
    const Pen previous = pen_;
    pen_ = pen;
    return previous;
}

Point DrawingSurface::MoveTo(int x, int y) {
    const Point previous = position_;
    position_ = Point{x, y};
    dashPhase_ = 0;
    return previous;
}

void DrawingSurface::LineTo(int x, int y) {
    const Point from = position_;
    // Updated before the early return, so a line wholly outside still moves the position.
    position_ = Point{x, y};
    // The line covers max(|dx|, |dy|) pixels; the dash pattern runs on over those outside the picture too.
    const std::int64_t length = std::max(std::llabs(static_cast<std::int64_t>(x) - from.x),
                                         std::llabs(static_cast<std::int64_t>(y) - from.y));
    // Tests only the bounding box, so a diagonal passing a corner may still reach DrawLine and
    // plot nothing. The null check must come first.
    const bool missesPicture = picture_ == nullptr || std::max(from.x, x) < 0 || std::max(from.y, y) < 0 ||
                               std::min(from.x, x) >= picture_->Width() ||
                               std::min(from.y, y) >= picture_->Height();
    if (missesPicture) {
        dashPhase_ += length;
        return;
    }
    VisitPixelFormat(picture_->Depth(), [&](auto format) { DrawLine<decltype(format)>(from, Point{x, y}); });
}

template <class Format>
void DrawingSurface::DrawLine(Point from, Point to) {
    // The two colours are matched to the depth once, not per pixel.
    const ColorTable& colors = picture_->Colors();
    const std::uint32_t ink = Format::Encode(pen_.color & 0xFFFFFF, colors);
    const std::uint32_t gap = Format::Encode(BackgroundColor(), colors);
    const bool solid = pen_.style == PenStyle::Solid;
    const int width = picture_->Width();
    const int height = picture_->Height();
    RasterLine(from.x, from.y, to.x, to.y, [&](std::int64_t px, std::int64_t py) {
        // The pattern repeats every 24 pixels: phases 0 to 17 take ink, 18 to 23 gap.
        const bool inDash = solid || dashPhase_ % (kDashLength + kGapLength) < kDashLength;
        // Advanced before clipping, matching the length LineTo adds for skipped lines.
        ++dashPhase_;
        if (px >= 0 && py >= 0 && px < width && py < height) {
            Format::Store(picture_->Row(static_cast<int>(py)), static_cast<int>(px), inDash ? ink : gap);
        }
    });
}

}  // namespace bowmeter
