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
        runFor(5);  // a box's event loop inside the tick
    });
    self = &timer;
    // However late a busy machine lets the first tick come, thirty more intervals bring none.
    ASSERT_TRUE(runUntil([&] { return ticks > 0; }));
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
    QElapsedTimer clock;
    clock.start();
    runFor(100);
    // It goes on ticking after a tick that missed others. A busy machine may have held the
    // loop for most of the run: the second tick is then waited for.
    ASSERT_TRUE(runUntil([&] { return ticks >= 2; }));
    // Each tick takes 20 ms; ticks made up for the missed ones would come on top of that, a
    // dozen for every tick, however long a busy machine stretched the run.
    EXPECT_LE(ticks, clock.elapsed() / 20 + 2);
}

TEST(TimerTest, StartsOnlyWhenSwitchedOn) {
    int ticks = 0;
    Timer timer(1, false, [&] { ++ticks; });
    EXPECT_EQ(timer.interval(), 1);
    runFor(20);
    EXPECT_EQ(ticks, 0);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    EXPECT_TRUE(runUntil([&] { return ticks > 0; }));
}

// The interval ran out while the program was busy, and the timer was switched off before the
// event loop came round to it: that tick is gone.
TEST(TimerTest, SwitchedOffWithATickPendingItDoesNotTick) {
    int ticks = 0;
    Timer timer(1, true, [&] { ++ticks; });
    QThread::msleep(5);
    timer.setEnabled(false);
    runFor(20);
    EXPECT_EQ(ticks, 0);
}

// Switching a timer off and on again restarts its interval rather than keeping the old one.
// The old interval had 20 ms left when the timer was switched: a first tick that soon is the
// old one. Load can only make the tick later, so only its earliest is asserted.
TEST(TimerTest, SwitchedOnAgainItWaitsAWholeInterval) {
    QElapsedTimer sinceOn;
    qint64 firstTickMs = -1;
    Timer timer(60, true, [&] {
        if (firstTickMs < 0) {
            firstTickMs = sinceOn.elapsed();
        }
    });
    QThread::msleep(40);
    timer.setEnabled(false);
    sinceOn.start();
    timer.setEnabled(true);
    ASSERT_TRUE(runUntil([&] { return firstTickMs >= 0; }));
    EXPECT_GE(firstTickMs, 50);
}

}  // namespace
}  // namespace virlok::test
