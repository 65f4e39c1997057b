#pragma once
// The ground's brightness across a picture, for evening out uneven light: a coarse grid of blocks, each
// the most common of its own levels, so that a strip, dust or text in a block do not darken it and a
// label or a ruler reaching into it does not brighten it.

#include <vector>

#include "core/reduced_picture.h"

namespace bowmeter {

// The ground is estimated in blocks of about this share of the picture's long side.
inline constexpr int kGroundBlocksOnLongSide = 48;
// A block whose percentile is below this share of its neighbourhood's median, or whose share of it is
// below this, is no ground.
inline constexpr double kDominatedShare = 0.85;

class GroundModel {
  public:
    // From the reduced copy of a picture: each block's most common level (a high percentile would let a
    // white label lying in part of a block brighten the ground around it, and every such block would
    // darken a halo round the label once the picture is evened out); blocks darker than kDominatedShare of
    // the median of the 7 x 7 blocks around them (a thick strip or a patch of dust covers them nearly
    // whole), or as much brighter (a label, a ruler), filled in from their neighbours; then a 3 x 3 mean to
    // smooth the steps. An empty copy gives an empty model, whose level is 255 everywhere.
    static GroundModel Estimate(const ReducedPicture& reduced);

    // The ground's level (1 to 255) at a point of the reduced copy or of the picture, interpolated
    // bilinearly between the blocks' centres (and extended linearly beyond the outermost ones, so that
    // a gradient holds up to the picture's edge).
    [[nodiscard]] float AtReduced(double x, double y) const;
    [[nodiscard]] float AtPicture(double x, double y) const;
    // The levels at x = firstX + i * stepX (i < count) on row y of the reduced copy, as AtReduced gives
    // them, for a whole row at the cost of one interpolation per point; and a picture row's levels.
    void RowLevels(double y, double firstX, double stepX, int count, float* out) const;
    void PictureRowLevels(int y, int width, float* out) const;

    [[nodiscard]] int Columns() const { return columns_; }
    [[nodiscard]] int Rows() const { return rows_; }
    [[nodiscard]] int BlockSide() const { return blockSide_; }  // in reduced pixels

  private:
    int columns_ = 0;
    int rows_ = 0;
    int blockSide_ = 1;
    int factor_ = 1;
    int width_ = 0;  // of the reduced copy
    int height_ = 0;
    std::vector<float> levels_;
};

// The reduced copy evened out: each level divided by the ground's there and scaled so that the ground is
// 255 (darker than the ground below, brighter clipped to 255).
ReducedPicture FlattenReduced(const ReducedPicture& reduced, const GroundModel& ground);

}  // namespace bowmeter
