#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

namespace virlok {

// Where the demo puts the program's window and the device bench, as frames on the screen.
struct DemoPlacement {
    QRect window;
    QRect bench;
};

// The smallest bench worth showing; below it the bench may overlap a window too large for the
// screen.
inline constexpr QSize LeastBenchFrame{200, 150};

// Side by side when the screen is wide enough, else one above the other, the pair centred in
// `available`; when neither fits whole, the bench gets the larger of the two rooms the window
// leaves and scrolls its controls. The window keeps its size.
DemoPlacement placeDemoWindows(const QRect& available, const QSize& windowFrame,
                               const QSize& benchFrame);

// Moves the shown window and sizes and moves the bench by the above on the window's screen. The
// bench's frame is taken to be as thick as the window's.
void arrangeDemoWindows(QWidget& window, QWidget& bench);

}  // namespace virlok
