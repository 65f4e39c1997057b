#pragma once
// The median of a set of numbers, for the fit's robust statistics.

#include <algorithm>
#include <vector>

namespace bowmeter {

// The middle value (for an even count the upper of the two middle ones); 0 for none. Takes its own copy,
// which it reorders.
inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace bowmeter
