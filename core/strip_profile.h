#pragma once
// The strip read across at full resolution: the picture's brightness evened out by the ground model and
// sampled along the normals of a curve, which gives the centreline to a fraction of a pixel and the
// strip's darkness at each point along it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/circle_fit.h"
#include "core/ground_levels.h"
#include "core/working_image.h"

namespace bowmeter {

// The picture's evened-out level (255 on the ground) at any point, interpolated bilinearly between pixel
// centres; the ground (255) outside the picture.
class FlatSampler {
  public:
    FlatSampler(const WorkingImage& image, const GroundModel& ground);
    [[nodiscard]] double At(double x, double y) const { return Level(x, y) * 255.0 / Ground(x, y); }
    // The level before evening out (the ground's level outside the picture), and the ground's level:
    // across a section the ground hardly changes, so it is looked up once for all of the section's points.
    [[nodiscard]] double Level(double x, double y) const;
    [[nodiscard]] double Ground(double x, double y) const { return ground_.AtPicture(x, y); }
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    [[nodiscard]] bool Inside(double x, double y) const {
        return x >= -0.5 && y >= -0.5 && x <= width_ - 0.5 && y <= height_ - 0.5;
    }

  private:
    [[nodiscard]] int SumAt(int x, int y) const;  // r + g + b of pixel (x, y), which must exist

    const GroundModel& ground_;
    const std::uint8_t* top_ = nullptr;  // the top row, as WorkingImage::Row(0) gives it
    std::ptrdiff_t pitch_ = 0;
    int depth_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::array<std::uint16_t, 256> indexSums_{};
};

// One reading across the strip, at arc length s of a curve.
struct StripSection {
    double offset = 0.0;    // the darkness's centroid along the normal, from the curve
    double darkness = 0.0;  // the darkness summed across (level x pixels): thickness x contrast
    double peak = 0.0;      // the darkest point's darkness below the local ground
};

// Reads the strip across at arc length s, from -halfWidth to +halfWidth along the normal in steps of
// `step`. The ground there is the median of each side's outer fifth, averaged over the two sides (so a
// gradient across cancels); the centroid counts only what is darker than a fifth of the peak, so that the
// ground's noise does not pull it toward the middle of the window.
StripSection ReadSection(const FlatSampler& sampler, const CurveModel& curve, double s, double halfWidth,
                         double step);

}  // namespace bowmeter
