/*
 * Works out the geometry of a zoomed and scrolled picture. Scaled size, scroll bars, area and
 * scroll range are computed afresh on each call from the picture's size, the client area, the bar
 * thickness and the zoom, so they cannot go stale. The scroll position is stored, and is therefore
 * clamped again when the client area or the zoom step changes, or set back to the corner.
 */
#include "bowmeter/picture_view.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>

namespace bowmeter {

namespace {

// The zoom steps, as image viewers have them: halves, thirds and quarters below actual size, whole
// numbers above.
constexpr std::array kZoomSteps{1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6,
                                1.0 / 4,  1.0 / 3,  1.0 / 2,  2.0 / 3,  1.0,     1.5,
                                2.0,      3.0,      4.0,      6.0,      8.0};
// Relative tolerance within which two scales count as the same step.
constexpr double kSameScale = 1e-9;

}  // namespace

void PictureView::ShowNewPicture(QSize pictureSize) {
    picture_ = pictureSize.isValid() ? pictureSize : QSize();
    if (!fit_) {
        scale_ = 1.0;
    }
    offset_ = {};
}

void PictureView::SetClient(QSize client, int scrollBarExtent) {
    client_ = client;
    bar_ = std::max(0, scrollBarExtent);
    ScrollTo(offset_);
}

// When fitting, the smaller ratio decides: a 2000 x 1000 picture in an 800 x 600 client gets
// min(1, 0.4, 0.6) = 0.4. An empty picture returns early, before a division by zero.
double PictureView::Scale() const {
    if (!fit_ || picture_.isEmpty()) {
        return scale_;
    }
    // Scaled down to the client area, never up: a picture that fits is shown at actual size.
    return std::min({1.0, static_cast<double>(client_.width()) / picture_.width(),
                     static_cast<double>(client_.height()) / picture_.height()});
}

QSize PictureView::SizeAtScale(double scale) const {
    if (picture_.isEmpty()) {
        return {};
    }
    // A very thin picture keeps at least one pixel: 10 wide at 1/32 would round to 0.
    return {std::max(1, static_cast<int>(std::lround(picture_.width() * scale))),
            std::max(1, static_cast<int>(std::lround(picture_.height() * scale)))};
}

QSize PictureView::ScaledSize() const {
    const QSize size = SizeAtScale(Scale());
    // Rounding must not make a fitted picture need scroll bars.
    return fit_ ? size.boundedTo(client_.expandedTo(QSize(1, 1))) : size;
}

// A vertical bar takes width away and can make this one necessary: with bars of 16, a 795 x 700
// picture in an 800 x 600 client overflows in height, and the 784 left are too narrow for 795. The
// condition is spelled out because calling NeedsVerticalBar from here, and the reverse there,
// would recurse without end.
bool PictureView::NeedsHorizontalBar() const {
    const QSize scaled = ScaledSize();
    return scaled.width() > client_.width() ||
           (scaled.height() > client_.height() && scaled.width() > client_.width() - bar_);
}

bool PictureView::NeedsVerticalBar() const {
    const QSize scaled = ScaledSize();
    return scaled.height() > client_.height() ||
           (scaled.width() > client_.width() && scaled.height() > client_.height() - bar_);
}

QSize PictureView::Area() const {
    return {std::max(0, client_.width() - (NeedsVerticalBar() ? bar_ : 0)),
            std::max(0, client_.height() - (NeedsHorizontalBar() ? bar_ : 0))};
}

QPoint PictureView::MaxOffset() const {
    const QSize scaled = ScaledSize();
    const QSize area = Area();
    return {std::max(0, scaled.width() - area.width()), std::max(0, scaled.height() - area.height())};
}

void PictureView::ScrollTo(QPoint offset) {
    const QPoint most = MaxOffset();
    // MaxOffset is never negative, which std::clamp needs for its bounds to be in order.
    offset_ = {std::clamp(offset.x(), 0, most.x()), std::clamp(offset.y(), 0, most.y())};
}

QRect PictureView::VisiblePart() const {
    return QRect(offset_, Area()).intersected(QRect(QPoint(0, 0), ScaledSize()));
}

void PictureView::FitToWindow() {
    fit_ = true;
    offset_ = {};
}

void PictureView::ActualSize(QPoint anchor) { ZoomTo(1.0, anchor); }

void PictureView::ZoomIn(QPoint anchor) {
    const double now = Scale();
    // The current scale may lie between steps after a fit: from 0.4 this goes to 1/2, and ZoomOut
    // to 1/3. Past the last step nothing changes, and fit mode stays on if it was.
    const auto* next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                    [now](double step) { return step > now * (1 + kSameScale); });
    if (next != kZoomSteps.end()) {
        ZoomTo(*next, anchor);
    }
}

void PictureView::ZoomOut(QPoint anchor) {
    const double now = Scale();
    const auto next = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                   [now](double step) { return step < now * (1 - kSameScale); });
    if (next != kZoomSteps.rend()) {
        ZoomTo(*next, anchor);
    }
}

void PictureView::ZoomTo(double scale, QPoint anchor) {
    // Taken before fit_ and scale_ change, as ScaledSize depends on both.
    const QSize before = ScaledSize();
    // The anchor's place in the picture, as a fraction of the scaled picture's size.
    const double fx =
        before.width() > 0 ? (offset_.x() + anchor.x()) / static_cast<double>(before.width()) : 0;
    const double fy =
        before.height() > 0 ? (offset_.y() + anchor.y()) / static_cast<double>(before.height()) : 0;
    fit_ = false;
    scale_ = scale;
    const QSize after = ScaledSize();
    // With offset 100, anchor 50 and a width going from 1000 to 2000, the fraction is 0.15 and the
    // new offset 300 - 50 = 250. ScrollTo comes last, so that it clamps to the range of the new
    // scale.
    ScrollTo({static_cast<int>(std::lround(fx * after.width())) - anchor.x(),
              static_cast<int>(std::lround(fy * after.height())) - anchor.y()});
}

}  // namespace bowmeter
