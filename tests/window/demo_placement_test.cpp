// Where the demo puts the program's window and the device bench: on the screens it is shown on,
// with and without a scale factor, both windows whole and neither over the other.

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <memory>
#include <string>

#include "sim/demo/demo_placement.h"
#include "sim/demo/device_bench.h"
#include "sim/hid_backend_sim.h"
#include "ui/tmform.h"

namespace virlok::test {
namespace {

// A title bar and thin borders, as a window manager draws them.
const QSize Decoration(8, 32);

struct ScreenCase {
    const char* name;
    QRect available;
    // Room for the bench's every control, without scrolling.
    bool benchWhole;
};

std::string text(const QRect& rect) {
    return std::to_string(rect.width()) + 'x' + std::to_string(rect.height()) + '+' +
           std::to_string(rect.x()) + '+' + std::to_string(rect.y());
}

void expectBothWhole(const DemoPlacement& placement, const QRect& available,
                     const QSize& windowFrame) {
    SCOPED_TRACE("window " + text(placement.window) + ", bench " + text(placement.bench) + " on " +
                 text(available));
    EXPECT_TRUE(available.contains(placement.window));
    EXPECT_TRUE(available.contains(placement.bench));
    EXPECT_FALSE(placement.window.intersects(placement.bench));
    EXPECT_EQ(placement.window.size(), windowFrame);
    EXPECT_GE(placement.bench.width(), LeastBenchFrame.width());
    EXPECT_GE(placement.bench.height(), LeastBenchFrame.height());
}

// The sizes in logical pixels: a scale factor of 2 halves the screen and leaves the windows.
TEST(DemoPlacementTest, BothWindowsWholeOnEveryScreen) {
    SimHidBus bus;
    TMForm window(bus.makeBackend());
    DeviceBench bench(bus);
    const QSize windowFrame = window.size() + Decoration;
    const QSize benchFrame = bench.sizeHint() + Decoration;

    for (const ScreenCase& c : {
             ScreenCase{"1280x1024", QRect(0, 0, 1280, 1024), true},
             ScreenCase{"1366x768", QRect(0, 0, 1366, 768), true},
             ScreenCase{"1366x768 under a 40 px panel", QRect(0, 40, 1366, 728), true},
             ScreenCase{"second screen 1280x1024", QRect(1366, 0, 1280, 1024), true},
             ScreenCase{"1280x1024 at scale 2", QRect(0, 0, 640, 512), false},
             ScreenCase{"1366x768 at scale 2", QRect(0, 0, 683, 384), false},
         }) {
        SCOPED_TRACE(c.name);
        const DemoPlacement placement = placeDemoWindows(c.available, windowFrame, benchFrame);
        expectBothWhole(placement, c.available, windowFrame);
        if (c.benchWhole) {
            EXPECT_EQ(placement.bench.size(), benchFrame);
        }
    }
}

// Arranged on the screen the test runs on (the offscreen platform's own), by the windows'
// real frames.
TEST(DemoPlacementTest, ArrangesTheShownWindows) {
    SimHidBus bus;
    TMForm window(bus.makeBackend());
    window.show();
    auto* bench = new DeviceBench(bus, &window);
    arrangeDemoWindows(window, *bench);
    bench->show();

    const QRect available = window.screen()->availableGeometry();
    expectBothWhole({window.frameGeometry(), bench->frameGeometry()}, available,
                    window.frameGeometry().size());
}

}  // namespace
}  // namespace virlok::test
