// Work held back until the window has been painted, or until a limit when it is not.

#include <QPaintEvent>
#include <QWidget>
#include <optional>

#include <gtest/gtest.h>

#include "app/after_first_paint.h"
#include "support/event_loop.h"

namespace virlok::test {
namespace {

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
    const AfterFirstPaint after(window, LimitMs, [&] {
        ++runs;
        paintsAtRun = window.paints;
    });
    window.show();
    ASSERT_TRUE(runUntil([&] { return runs > 0; }, 5000));
    EXPECT_EQ(paintsAtRun, 1);

    window.repaint();
    runFor(LimitMs + 100);
    EXPECT_EQ(runs, 1);
}

TEST(AfterFirstPaintTest, AWindowNeverPaintedGetsItsActionAtTheLimit) {
    CountingWindow window;
    int runs = 0;
    const AfterFirstPaint after(window, LimitMs, [&] { ++runs; });
    runFor(LimitMs / 2);
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(runUntil([&] { return runs > 0; }, 5000));
    runFor(50);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window.paints, 0);
}

}  // namespace
}  // namespace virlok::test
