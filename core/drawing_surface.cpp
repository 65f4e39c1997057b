#include "drawing_surface.h"

#include "line_raster.h"
#include "pixel_formats.h"
#include "working_image.h"

namespace bowmeter {

namespace {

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
    const Pen pen = pen_;
    RasterLine(position_.x, position_.y, x, y, [&](std::int64_t px, std::int64_t py) {
        const bool inDash =
            pen.style == PenStyle::Solid || dashPhase_ % (kDashLength + kGapLength) < kDashLength;
        ++dashPhase_;
        if (Inside(picture_, px, py)) {
            SetPixel(static_cast<int>(px), static_cast<int>(py), inDash ? pen.color : BackgroundColor());
        }
    });
    position_ = Point{x, y};
}

}  // namespace bowmeter
