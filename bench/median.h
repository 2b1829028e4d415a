#pragma once

#include <algorithm>
#include <vector>

namespace virlok {

// The figure every benchmark reports: the middle of its runs.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace virlok
