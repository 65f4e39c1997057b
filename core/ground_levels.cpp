#include "core/ground_levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bowmeter {

namespace {

using Grid = std::vector<float>;

// The brightest (or darkest) of the (2r + 1) x (2r + 1) cells around each cell, clipped at the grid's edges.
Grid Extreme(const Grid& grid, int columns, int rows, int r, bool brightest) {
    Grid out(grid.size());
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            float value = grid[static_cast<std::size_t>(y * columns + x)];
            for (int yy = std::max(0, y - r); yy <= std::min(rows - 1, y + r); ++yy) {
                for (int xx = std::max(0, x - r); xx <= std::min(columns - 1, x + r); ++xx) {
                    const float v = grid[static_cast<std::size_t>(yy * columns + xx)];
                    value = brightest ? std::max(value, v) : std::min(value, v);
                }
            }
            out[static_cast<std::size_t>(y * columns + x)] = value;
        }
    }
    return out;
}

Grid Smoothed(const Grid& grid, int columns, int rows) {
    Grid out(grid.size());
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            float sum = 0;
            int count = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(rows - 1, y + 1); ++yy) {
                for (int xx = std::max(0, x - 1); xx <= std::min(columns - 1, x + 1); ++xx) {
                    sum += grid[static_cast<std::size_t>(yy * columns + xx)];
                    ++count;
                }
            }
            out[static_cast<std::size_t>(y * columns + x)] = sum / static_cast<float>(count);
        }
    }
    return out;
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
            const int total = (x1 - x0) * (y1 - y0);
            const auto rank = static_cast<int>(std::ceil(kGroundPercentile * total));
            int level = 0;
            for (int seen = 0; level < 255; ++level) {
                seen += counts[static_cast<std::size_t>(level)];
                if (seen >= rank) {
                    break;
                }
            }
            grid[static_cast<std::size_t>(by * model.columns_ + bx)] = static_cast<float>(std::max(1, level));
        }
    }
    grid = Extreme(Extreme(grid, model.columns_, model.rows_, 2, true), model.columns_, model.rows_, 2, false);
    model.levels_ = Smoothed(grid, model.columns_, model.rows_);
    return model;
}

float GroundModel::AtReduced(double x, double y) const {
    if (levels_.empty()) {
        return 255.0F;
    }
    // Block i's centre lies at (i + 0.5) * side - 0.5.
    const double gx = std::clamp((x + 0.5) / blockSide_ - 0.5, 0.0, static_cast<double>(columns_ - 1));
    const double gy = std::clamp((y + 0.5) / blockSide_ - 0.5, 0.0, static_cast<double>(rows_ - 1));
    const int x0 = static_cast<int>(gx);
    const int y0 = static_cast<int>(gy);
    const int x1 = std::min(columns_ - 1, x0 + 1);
    const int y1 = std::min(rows_ - 1, y0 + 1);
    const auto fx = static_cast<float>(gx - x0);
    const auto fy = static_cast<float>(gy - y0);
    const auto at = [&](int cx, int cy) { return levels_[static_cast<std::size_t>(cy * columns_ + cx)]; };
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

float GroundModel::AtPicture(double x, double y) const {
    return AtReduced((x + 0.5) / factor_ - 0.5, (y + 0.5) / factor_ - 0.5);
}

ReducedPicture FlattenReduced(const ReducedPicture& reduced, const GroundModel& ground) {
    ReducedPicture flat = reduced;
    std::vector<float> rowGround(static_cast<std::size_t>(reduced.width));
    for (int y = 0; y < reduced.height; ++y) {
        for (int x = 0; x < reduced.width; ++x) {
            rowGround[static_cast<std::size_t>(x)] = 255.0F / ground.AtReduced(x, y);
        }
        std::uint8_t* row = flat.levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(reduced.width);
        for (int x = 0; x < reduced.width; ++x) {
            const float level = static_cast<float>(row[x]) * rowGround[static_cast<std::size_t>(x)];
            row[x] = static_cast<std::uint8_t>(std::min(255.0F, level + 0.5F));
        }
    }
    return flat;
}

}  // namespace bowmeter
