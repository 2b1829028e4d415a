// How long the 1 ms pause between two bursts of an update really lasts: the session's thread
// sleeps through it (sleepPreciselyMs; on Linux without the kernel's timer slack, on Windows
// with the multimedia clock's 1 ms period while it lasts; scripts/test-windows prints it under
// Wine). Prints the median, the 99th percentile, the mean and the longest of 2000 pauses.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "platform/precise_sleep.h"

int main() {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t Pauses = 2000;
    std::vector<double> lengths;
    lengths.reserve(Pauses);
    for (std::size_t pause = 0; pause < Pauses; ++pause) {
        const Clock::time_point start = Clock::now();
        virlok::sleepPreciselyMs(1);
        lengths.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    std::sort(lengths.begin(), lengths.end());
    const double mean =
        std::accumulate(lengths.begin(), lengths.end(), 0.0) / static_cast<double>(lengths.size());
    std::printf(
        "1 ms pause between bursts: median %.3f ms, 99th percentile %.3f ms, mean %.3f ms, "
        "longest %.3f ms (%zu pauses)\n",
        lengths[lengths.size() / 2], lengths[lengths.size() * 99 / 100], mean, lengths.back(),
        lengths.size());
    return 0;
}
