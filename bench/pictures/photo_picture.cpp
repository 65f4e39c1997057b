#include "bench/pictures/photo_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bench/pictures/random_sequence.h"

namespace bowmeter {

namespace {

// Smooth texture of the background (paper or a lab bench): random values on a coarse grid, interpolated,
// in a tile of kTile x kTile pixels repeated over the picture.
constexpr int kTile = 512;
constexpr int kCell = 16;

std::vector<float> MakeTexture(RandomSequence& random) {
    constexpr int kGrid = kTile / kCell;
    std::array<float, kGrid * kGrid> grid{};
    for (float& value : grid) {
        value = static_cast<float>(random.Next() % 1000) / 1000.0F - 0.5F;
    }
    std::vector<float> texture(static_cast<std::size_t>(kTile) * kTile);
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const int gx = x / kCell;
            const int gy = y / kCell;
            const float fx = static_cast<float>(x % kCell) / kCell;
            const float fy = static_cast<float>(y % kCell) / kCell;
            const auto at = [&](int cx, int cy) {
                const int index = (cy % kGrid) * kGrid + cx % kGrid;
                return grid[static_cast<std::size_t>(index)];
            };
            const float top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
            const float bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
            texture[static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(x)] =
                top * (1 - fy) + bottom * fy;
        }
    }
    return texture;
}

}  // namespace

bool MakePhotoPicture(const PhotoPictureSpec& spec, WorkingImage& image) {
    if (!image.Create(spec.width, spec.height, 24)) {
        return false;
    }
    const int width = spec.width;
    const int height = spec.height;
    RandomSequence random(spec.seed);
    const std::vector<float> texture = MakeTexture(random);

    // The arc: a circle's part from 5 % to 95 % of the width, rising 15 % of the height in the middle, its
    // stroke a few pixels wide with soft edges.
    const double x0 = 0.05 * width;
    const double x1 = 0.95 * width;
    const double chord = x1 - x0;
    const double sagitta = std::max(2.0, 0.15 * height);
    const double radius = (chord * chord / 4 + sagitta * sagitta) / (2 * sagitta);
    const double cx = (x0 + x1) / 2;
    const double cy = 0.7 * height - sagitta + radius;
    const double halfThickness = std::max(1.5, width / 800.0);
    // Where the arc crosses each column, and how far from there its stroke may reach.
    std::vector<double> arcY(static_cast<std::size_t>(width), -1e9);
    std::vector<double> reach(static_cast<std::size_t>(width), 0);
    for (int x = static_cast<int>(x0); x <= static_cast<int>(x1) && x < width; ++x) {
        const double dx = x - cx;
        const double rise = std::sqrt(std::max(1.0, radius * radius - dx * dx));
        arcY[static_cast<std::size_t>(x)] = cy - rise;
        reach[static_cast<std::size_t>(x)] = (halfThickness + 2) * (1 + std::abs(dx) / rise);
    }

    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        const double v = (y - height / 2.0) / height;
        const float* textureRow = texture.data() + static_cast<std::size_t>(y % kTile) * kTile;
        for (int x = 0; x < width; ++x) {
            const double u = (x - width / 2.0) / width;
            // Light falling off towards the corners, a little warm.
            const double light = 222 - 60 * (u * u + v * v) + 14 * textureRow[x % kTile];
            double ink = 0;
            if (std::abs(y - arcY[static_cast<std::size_t>(x)]) < reach[static_cast<std::size_t>(x)]) {
                const double distance = std::abs(std::hypot(x - cx, y - cy) - radius);
                ink = std::clamp(halfThickness + 1.0 - distance, 0.0, 1.0);
            }
            const double base = light * (1 - ink) + 45 * ink;
            const std::uint64_t noise = random.Next();
            // Sensor noise: about +-6 per channel, partly shared between the channels.
            const int shared = static_cast<int>(noise & 7) - 4;
            const auto channel = [&](int shift, double tint) {
                const int own = static_cast<int>((noise >> shift) % 9) - 4;
                return static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(base * tint) + shared + own, 0, 255));
            };
            row[3 * x] = channel(8, 0.93);       // blue
            row[3 * x + 1] = channel(16, 0.98);  // green
            row[3 * x + 2] = channel(24, 1.0);   // red
        }
    }
    return true;
}

}  // namespace bowmeter
