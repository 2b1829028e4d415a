// Timers as the handlers rely on them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/timer.h"
#include "support/event_loop.h"

namespace virlok::test {
namespace {

TEST(TimerTest, SwitchedOffInItsOwnTickItTicksOnce) {
    int ticks = 0;
    Timer* self = nullptr;
    Timer timer(1, true, [&] {
        ++ticks;
        self->setEnabled(false);
        // The nested loop spans about five 1 ms intervals, so a tick still due after the
        // switch-off would raise the count.
        runFor(5);  // a box's event loop inside the tick
    });
    // Must be set before the loop runs, because the handler dereferences it.
    self = &timer;
    runFor(30);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.enabled());
}

TEST(TimerTest, MissedTicksAreNotMadeUp) {
    int ticks = 0;
    Timer timer(2, true, [&] {
        ++ticks;
        QThread::msleep(20);
    });
    runFor(100);
    // Each tick blocks for 20 ms, so about five fit into 100 ms, though the 2 ms interval elapses
    // fifty times.
    EXPECT_LE(ticks, 7);
    EXPECT_GE(ticks, 2);
}

TEST(TimerTest, StartsOnlyWhenSwitchedOn) {
    int ticks = 0;
    Timer timer(1, false, [&] { ++ticks; });
    EXPECT_EQ(timer.interval(), 1);
    // Twenty intervals pass while off, so zero ticks cannot mean merely not yet due.
    runFor(20);
    EXPECT_EQ(ticks, 0);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    runFor(20);
    EXPECT_GT(ticks, 0);
}

}  // namespace
}  // namespace virlok::test
