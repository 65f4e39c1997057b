#pragma once
// Bresenham's rule for a one-pixel line: the pixels from `from` up to, but not including, `to`.

#include <cstdint>
#include <cstdlib>

namespace bowmeter {

// Calls plot(x, y) for each pixel of the line in order from its start. Coordinates are handled in 64 bits,
// so no end point can overflow the arithmetic.
template <class Plot>
void RasterLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Plot&& plot) {
    const std::int64_t dx = std::llabs(x1 - x0);
    const std::int64_t dy = -std::llabs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    std::int64_t error = dx + dy;
    std::int64_t x = x0;
    std::int64_t y = y0;
    while (x != x1 || y != y1) {
        plot(x, y);
        const std::int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

}  // namespace bowmeter
