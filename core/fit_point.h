#pragma once
// A point in pixel coordinates with a fraction: pixel (x, y) covers x - 0.5 .. x + 0.5, y - 0.5 .. y + 0.5.

namespace bowmeter {

struct FitPoint {
    double x = 0.0;
    double y = 0.0;
};

}  // namespace bowmeter
