/*
 * Places the demo's window and its bench on one screen without overlap where there is room. One
 * function measures the real widgets and applies the result; the other is pure geometry on frame
 * sizes, decorations included. It tries both at full size, side by side and then stacked, next
 * shrinks the bench into the space left over, and finally lets it overlap.
 */
#include "sim/demo/demo_placement.h"

#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace virlok {

namespace {

constexpr int Gap = 12;

QPoint centred(const QRect& available, const QSize& group) {
    return {available.left() + std::max(0, (available.width() - group.width()) / 2),
            available.top() + std::max(0, (available.height() - group.height()) / 2)};
}

int area(const QSize& size) {
    // Leftover room can be negative, and two negative sides would multiply to a positive area; an
    // invalid size therefore counts as 0.
    return size.isValid() ? size.width() * size.height() : 0;
}

}  // namespace

DemoPlacement placeDemoWindows(const QRect& available, const QSize& windowFrame,
                               const QSize& benchFrame) {
    const QSize sideBySide(windowFrame.width() + Gap + benchFrame.width(),
                           std::max(windowFrame.height(), benchFrame.height()));
    if (sideBySide.width() <= available.width() && sideBySide.height() <= available.height()) {
        const QPoint corner = centred(available, sideBySide);
        return {QRect(corner, windowFrame),
                QRect(corner + QPoint(windowFrame.width() + Gap, 0), benchFrame)};
    }
    const QSize stacked(std::max(windowFrame.width(), benchFrame.width()),
                        windowFrame.height() + Gap + benchFrame.height());
    if (stacked.width() <= available.width() && stacked.height() <= available.height()) {
        const QPoint corner = centred(available, stacked);
        return {QRect(corner, windowFrame),
                QRect(corner + QPoint(0, windowFrame.height() + Gap), benchFrame)};
    }

    const QRect window(available.topLeft(), windowFrame);
    // QRect::right() is the last pixel inside: with 1920 available from 0 and a window 800 wide,
    // 1919 - 799 - 12 leaves 1108, and the bench starts at 812.
    const QSize besideRoom(std::min(benchFrame.width(), available.right() - window.right() - Gap),
                           std::min(benchFrame.height(), available.height()));
    const QSize belowRoom(
        std::min(benchFrame.width(), available.width()),
        std::min(benchFrame.height(), available.bottom() - window.bottom() - Gap));
    if (area(besideRoom) >= area(belowRoom) && besideRoom.width() >= LeastBenchFrame.width()) {
        return {window, QRect(QPoint(window.right() + 1 + Gap, available.top()), besideRoom)};
    }
    if (belowRoom.height() >= LeastBenchFrame.height()) {
        return {window, QRect(QPoint(available.left(), window.bottom() + 1 + Gap), belowRoom)};
    }
    // The bench overlaps the window from the bottom right corner; adding (1, 1) makes its last
    // pixel the screen area's last.
    const QSize least = LeastBenchFrame.boundedTo(available.size());
    return {window,
            QRect(available.bottomRight() - QPoint(least.width(), least.height()) + QPoint(1, 1),
                  least)};
}

void arrangeDemoWindows(QWidget& window, QWidget& bench) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    // The bench may not be shown yet and have no frame to measure, so the window's decoration
    // stands in for it.
    const QSize decoration = frame.size() - inner.size();
    const QRect available = screen->availableGeometry();
    const QSize benchFrame = bench.sizeHint() + decoration;
    DemoPlacement placement = placeDemoWindows(available, frame.size(), benchFrame);
    if (placement.bench.height() < benchFrame.height()) {
        // Room for the vertical scroll bar, so that no horizontal one is needed as well.
        const int scrollBar = bench.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // The extra width can change which arrangement fits, so the whole placement is computed
        // again.
        placement = placeDemoWindows(available, frame.size(), benchFrame + QSize(scrollBar, 0));
    }
    window.move(placement.window.topLeft());
    // resize() takes the size without the frame, while move() takes the frame's corner, so only
    // the size loses the decoration.
    bench.resize(placement.bench.size() - decoration);
    bench.move(placement.bench.topLeft());
}

}  // namespace virlok
