// Work held back until the window has been painted, or until a limit when it is not.

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>
#include <optional>

#include <gtest/gtest.h>

#include "app/after_first_paint.h"
#include "support/event_loop.h"

namespace virlok::test {
namespace {

// Far beyond any first paint, however busy the machine: not what is tested.
constexpr int UnreachedLimitMs = 60000;
constexpr int LimitMs = 200;

// Counts its paints, and how many of them had been done when the action ran.
class CountingWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(AfterFirstPaintTest, RunsOnceAfterTheFirstPaintOfAShownWindow) {
    CountingWindow window;
    int runs = 0;
    std::optional<int> paintsAtRun;
    const AfterFirstPaint after(window, UnreachedLimitMs, [&] {
        ++runs;
        paintsAtRun = window.paints;
    });
    window.show();
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EXPECT_EQ(paintsAtRun, 1);

    window.repaint();
    runFor(50);
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstPaintTest, AWindowNeverPaintedGetsItsActionAtTheLimit) {
    CountingWindow window;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAfterMs = 0;
    const AfterFirstPaint after(window, LimitMs, [&] {
        ++runs;
        ranAfterMs = clock.elapsed();
    });
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    // It waited for the limit instead of running at once. A coarse timer ends up to 5 % early
    // and its millisecond is rounded, so only a bound well below the limit holds on every
    // machine; load only makes the action later.
    EXPECT_GE(ranAfterMs, LimitMs / 2);
    runFor(50);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window.paints, 0);
}

}  // namespace
}  // namespace virlok::test
