#pragma once
// The drawing surface of the working image: pixel reads and writes, a pen, a current position and lines.
// A surface is handed out by WorkingImage::GetDC; while it is open the picture is bound to it. Nested
// requests share the one surface and its state. When the last request is given back the picture is unbound
// and the state starts afresh: black solid pen, position (0, 0), opaque white background.

#include "core/color.h"
#include "core/pen.h"

namespace bowmeter {

class WorkingImage;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

class DrawingSurface {
  public:
    // The colour of the pixel with the top byte 0: the stored bytes of a 24- or 32-bit picture (a 32-bit
    // pixel's top byte plays no part), the table colour of an indexed pixel, the widened 5-5-5 colour of
    // a 16-bit one. kInvalidColor outside the picture, and whenever no picture is bound.
    [[nodiscard]] ColorRef GetPixel(int x, int y) const;

    // Stores the colour, or the nearest one the depth can hold (see pixel_formats.h), and returns the
    // colour as it now reads. Outside the picture nothing is written and kInvalidColor is returned.
    ColorRef SetPixel(int x, int y, ColorRef color);

    // Selects a pen and returns the one selected before.
    Pen SelectPen(const Pen& pen);
    [[nodiscard]] const Pen& CurrentPen() const { return pen_; }

    // Moves the current position and returns the previous one; a dashed pattern starts afresh here.
    Point MoveTo(int x, int y);
    [[nodiscard]] Point CurrentPosition() const { return position_; }

    // Draws from the current position up to, but not including, (x, y) by Bresenham's rule, then makes
    // (x, y) the current position. A solid pen paints every pixel; a dashed pen paints kDashLength pixels
    // in its colour and kGapLength in the background colour, the pattern running on from one LineTo to
    // the next. Pixels outside the picture are skipped; the others are exactly those of the whole line.
    void LineTo(int x, int y);

    // Always opaque white: nothing in the program changes it.
    [[nodiscard]] static constexpr ColorRef BackgroundColor() { return kWhite; }

    [[nodiscard]] bool HasPicture() const { return picture_ != nullptr; }

  private:
    friend class WorkingImage;
    void Bind(WorkingImage* picture);
    void Unbind();
    template <class Format>
    void DrawLine(Point from, Point to);

    WorkingImage* picture_ = nullptr;
    Pen pen_{};
    Point position_{};
    long long dashPhase_ = 0;
};

}  // namespace bowmeter
