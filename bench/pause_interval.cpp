// How evenly the program's 1 ms timer ticks, which paces an update's bursts: on Linux the
// kernel's timerfd, on Windows Qt's precise timers (scripts/test-windows prints it under Wine).
// Prints the median, the 99th percentile, the mean and the longest of 2000 intervals.

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "platform/timer.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t Ticks = 2000;
    QCoreApplication application(argc, argv);
    std::vector<double> intervals;
    intervals.reserve(Ticks);
    Clock::time_point last;
    const virlok::Timer timer(1, true, [&] {
        const Clock::time_point now = Clock::now();
        if (last != Clock::time_point{}) {
            intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        }
        last = now;
        if (intervals.size() == Ticks) {
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();

    std::sort(intervals.begin(), intervals.end());
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) /
                        static_cast<double>(intervals.size());
    std::printf(
        "1 ms timer: median %.3f ms, 99th percentile %.3f ms, mean %.3f ms, longest "
        "%.3f ms (%zu intervals)\n",
        intervals[intervals.size() / 2], intervals[intervals.size() * 99 / 100], mean,
        intervals.back(), intervals.size());
    return 0;
}
