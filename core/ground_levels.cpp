#include "core/ground_levels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/row_bands.h"

namespace bowmeter {

namespace {

using Grid = std::vector<float>;

// The index of cell (x, y) in a grid of `columns` columns.
std::size_t Cell(int x, int y, int columns) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
}

// A block's ground: the most common level once the counts are smoothed over a few levels (noise
// spreads one level over several), so that anything covering less than about half the block, dark or
// bright, leaves it as it is.
int GroundLevelOf(const std::array<int, 256>& counts) {
    int best = 0;
    int bestCount = -1;
    int window = 0;
    constexpr int kHalf = 3;
    for (int level = 0; level < kHalf; ++level) {
        window += counts[static_cast<std::size_t>(level)];
    }
    for (int level = 0; level < 256; ++level) {
        const int entering = level + kHalf;
        const int leaving = level - kHalf - 1;
        if (entering < 256) {
            window += counts[static_cast<std::size_t>(entering)];
        }
        if (leaving >= 0) {
            window -= counts[static_cast<std::size_t>(leaving)];
        }
        if (window > bestCount) {
            bestCount = window;
            best = level;
        }
    }
    return best;
}

// Around each block, the median of the 7 x 7 blocks about it (clipped at the grid's edges).
Grid NeighbourhoodMedians(const Grid& grid, int columns, int rows) {
    Grid out(grid.size());
    std::vector<float> window;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            window.clear();
            for (int yy = std::max(0, y - 3); yy <= std::min(rows - 1, y + 3); ++yy) {
                for (int xx = std::max(0, x - 3); xx <= std::min(columns - 1, x + 3); ++xx) {
                    window.push_back(grid[Cell(xx, yy, columns)]);
                }
            }
            const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), middle, window.end());
            out[Cell(x, y, columns)] = *middle;
        }
    }
    return out;
}

// Blocks much darker than the blocks around them are those a thick strip or a patch of dust covers
// nearly whole; blocks much brighter, those of a white label or a ruler lying on a darker ground (left
// as they are, they would raise the ground around them and darken a band along their edges). Each
// takes the mean of its sound neighbours instead, spreading inward until all are filled.
void FillDominatedBlocks(Grid& grid, int columns, int rows) {
    const Grid medians = NeighbourhoodMedians(grid, columns, rows);
    std::vector<bool> sound(grid.size());
    std::size_t left = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        sound[i] = grid[i] >= kDominatedShare * medians[i] && kDominatedShare * grid[i] <= medians[i];
        left += sound[i] ? 0 : 1;
    }
    while (left > 0) {
        std::vector<bool> filled = sound;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const auto i = Cell(x, y, columns);
                if (sound[i]) {
                    continue;
                }
                float sum = 0;
                int count = 0;
                for (int yy = std::max(0, y - 1); yy <= std::min(rows - 1, y + 1); ++yy) {
                    for (int xx = std::max(0, x - 1); xx <= std::min(columns - 1, x + 1); ++xx) {
                        const auto j = Cell(xx, yy, columns);
                        if (sound[j]) {
                            sum += grid[j];
                            ++count;
                        }
                    }
                }
                if (count > 0) {
                    grid[i] = sum / static_cast<float>(count);
                    filled[i] = true;
                    --left;
                }
            }
        }
        if (filled == sound) {
            break;  // no sound block anywhere: keep what there is
        }
        sound = std::move(filled);
    }
}

// The mean of each block and its neighbours, over a window kept symmetric at the grid's edges (a
// block on the edge is averaged only along it), so that a gradient comes through unchanged.
Grid Smoothed(const Grid& grid, int columns, int rows) {
    Grid out(grid.size());
    for (int y = 0; y < rows; ++y) {
        const int ry = std::min({1, y, rows - 1 - y});
        for (int x = 0; x < columns; ++x) {
            const int rx = std::min({1, x, columns - 1 - x});
            float sum = 0;
            for (int yy = y - ry; yy <= y + ry; ++yy) {
                for (int xx = x - rx; xx <= x + rx; ++xx) {
                    sum += grid[Cell(xx, yy, columns)];
                }
            }
            out[Cell(x, y, columns)] = sum / static_cast<float>((2 * rx + 1) * (2 * ry + 1));
        }
    }
    return out;
}

// Where between the blocks' centres a coordinate lies: the lower block and the share of the way to the
// next, extended linearly half a block beyond the outermost centres.
std::pair<int, double> Between(double position, int blocks, int side, int extent) {
    if (blocks == 1) {
        return {0, 0.0};
    }
    const auto centre = [&](int i) { return (i * side + std::min(extent, (i + 1) * side) - 1) / 2.0; };
    const int i = std::clamp(static_cast<int>(std::floor((position + 0.5) / side - 0.5)), 0, blocks - 2);
    const double share = (position - centre(i)) / (centre(i + 1) - centre(i));
    return {i, std::clamp(share, -1.0, 2.0)};
}

}  // namespace

GroundModel GroundModel::Estimate(const ReducedPicture& reduced) {
    GroundModel model;
    if (reduced.levels.empty()) {
        return model;
    }
    const int longSide = std::max(reduced.width, reduced.height);
    model.blockSide_ = std::max(4, (longSide + kGroundBlocksOnLongSide - 1) / kGroundBlocksOnLongSide);
    model.factor_ = reduced.factor;
    model.columns_ = (reduced.width + model.blockSide_ - 1) / model.blockSide_;
    model.rows_ = (reduced.height + model.blockSide_ - 1) / model.blockSide_;
    Grid grid(static_cast<std::size_t>(model.columns_) * static_cast<std::size_t>(model.rows_));
    std::array<int, 256> counts{};
    for (int by = 0; by < model.rows_; ++by) {
        for (int bx = 0; bx < model.columns_; ++bx) {
            counts.fill(0);
            const int x0 = bx * model.blockSide_;
            const int y0 = by * model.blockSide_;
            const int x1 = std::min(reduced.width, x0 + model.blockSide_);
            const int y1 = std::min(reduced.height, y0 + model.blockSide_);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    ++counts[reduced.At(x, y)];
                }
            }
            const int level = GroundLevelOf(counts);
            grid[Cell(bx, by, model.columns_)] = static_cast<float>(std::max(1, level));
        }
    }
    FillDominatedBlocks(grid, model.columns_, model.rows_);
    model.levels_ = Smoothed(grid, model.columns_, model.rows_);
    model.width_ = reduced.width;
    model.height_ = reduced.height;
    return model;
}

float GroundModel::AtReduced(double x, double y) const {
    if (levels_.empty()) {
        return 255.0F;
    }
    const auto [x0, fx] = Between(x, columns_, blockSide_, width_);
    const auto [y0, fy] = Between(y, rows_, blockSide_, height_);
    const int x1 = std::min(columns_ - 1, x0 + 1);
    const int y1 = std::min(rows_ - 1, y0 + 1);
    const auto at = [&](int cx, int cy) { return static_cast<double>(levels_[Cell(cx, cy, columns_)]); };
    const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return static_cast<float>(std::clamp(top + (bottom - top) * fy, 1.0, 255.0));
}

float GroundModel::AtPicture(double x, double y) const {
    return AtReduced((x + 0.5) / factor_ - 0.5, (y + 0.5) / factor_ - 0.5);
}

void GroundModel::RowLevels(double y, double firstX, double stepX, int count, float* out) const {
    if (levels_.empty()) {
        std::fill(out, out + count, 255.0F);
        return;
    }
    const auto [y0, fy] = Between(y, rows_, blockSide_, height_);
    const int y1 = std::min(rows_ - 1, y0 + 1);
    std::vector<double> column(static_cast<std::size_t>(columns_));
    for (int i = 0; i < columns_; ++i) {
        const double top = levels_[Cell(i, y0, columns_)];
        const double bottom = levels_[Cell(i, y1, columns_)];
        column[static_cast<std::size_t>(i)] = top + (bottom - top) * fy;
    }
    // Along the row the segment between two blocks' centres changes once a block: its line is worked
    // out then, and each point costs one multiplication.
    const auto centre = [&](int k) {
        return (k * blockSide_ + std::min(width_, (k + 1) * blockSide_) - 1) / 2.0;
    };
    double segmentEnd = -1e300;  // where the current segment hands over to the next
    double origin = 0;
    double span = 1;
    double inverseSpan = 1;
    double from = 0;
    double rise = 0;
    bool started = false;
    for (int i = 0; i < count; ++i) {
        const double x = firstX + i * stepX;
        if (!started || x >= segmentEnd) {
            started = true;
            const int x0 = Between(x, columns_, blockSide_, width_).first;
            const int x1 = std::min(columns_ - 1, x0 + 1);
            origin = centre(x0);
            span = x1 > x0 ? centre(x1) - origin : 1.0;
            inverseSpan = 1.0 / span;
            from = column[static_cast<std::size_t>(x0)];
            rise = column[static_cast<std::size_t>(x1)] - from;
            // Between moves to the next segment a block after this one's first centre, the last never.
            segmentEnd = x0 + 2 < columns_ ? origin + blockSide_ : 1e300;
        }
        const double share = columns_ == 1 ? 0.0 : std::clamp((x - origin) * inverseSpan, -1.0, 2.0);
        out[i] = static_cast<float>(std::clamp(from + rise * share, 1.0, 255.0));
    }
}

void GroundModel::PictureRowLevels(int y, int width, float* out) const {
    RowLevels((y + 0.5) / factor_ - 0.5, 0.5 / factor_ - 0.5, 1.0 / factor_, width, out);
}

ReducedPicture FlattenReduced(const ReducedPicture& reduced, const GroundModel& ground) {
    ReducedPicture flat = reduced;
    // Each pixel costs an interpolation and a division, several times a plain read: bands pay sooner.
    ForRowBands(reduced.height, 8 * static_cast<std::int64_t>(reduced.width), [&](int firstRow, int endRow) {
        std::vector<float> rowGround(static_cast<std::size_t>(reduced.width));
        for (int y = firstRow; y < endRow; ++y) {
            ground.RowLevels(y, 0, 1, reduced.width, rowGround.data());
            std::uint8_t* row =
                flat.levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(reduced.width);
            for (int x = 0; x < reduced.width; ++x) {
                const float level =
                    static_cast<float>(row[x]) * 255.0F / rowGround[static_cast<std::size_t>(x)];
                row[x] = static_cast<std::uint8_t>(std::min(255.0F, level + 0.5F));
            }
        }
    });
    return flat;
}

}  // namespace bowmeter
