#pragma once
// What part of the working image the picture area shows, and how large: the zoom (actual size, fit to
// window, or a step of zoom), the scroll position and which scroll bars the area needs. Sizes and positions
// are in device pixels, and one picture pixel is one device pixel at actual size. The view of the whole
// picture at the zoom is the "scaled picture"; the area shows the part of it from the scroll position.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace bowmeter {

class PictureView {
  public:
    // A new picture (none: an empty size) is shown at actual size from its top-left corner, or whole when
    // fit to window is on.
    void ShowNewPicture(QSize pictureSize);
    // The client area and the thickness of a scroll bar; the scroll position stays within the new range.
    void SetClient(QSize client, int scrollBarExtent);

    void FitToWindow();
    // The picture point under `anchor` (a point of the area) stays there where the scroll range allows.
    void ActualSize(QPoint anchor);
    void ZoomIn(QPoint anchor);
    void ZoomOut(QPoint anchor);
    // Moves the scroll position, clamped to its range.
    void ScrollTo(QPoint offset);

    [[nodiscard]] bool Fits() const { return fit_; }
    [[nodiscard]] QSize PictureSize() const { return picture_; }
    [[nodiscard]] QSize ScaledSize() const;
    [[nodiscard]] bool NeedsHorizontalBar() const;
    [[nodiscard]] bool NeedsVerticalBar() const;
    // The client area less the scroll bars it needs.
    [[nodiscard]] QSize Area() const;
    [[nodiscard]] QPoint Offset() const { return offset_; }
    [[nodiscard]] QPoint MaxOffset() const;
    // The part of the scaled picture that the area shows; empty without a picture.
    [[nodiscard]] QRect VisiblePart() const;

  private:
    [[nodiscard]] double Scale() const;
    void ZoomTo(double scale, QPoint anchor);
    [[nodiscard]] QSize SizeAtScale(double scale) const;

    QSize picture_;
    QSize client_;
    int bar_ = 0;
    bool fit_ = false;
    double scale_ = 1.0;
    QPoint offset_;
};

}  // namespace bowmeter
