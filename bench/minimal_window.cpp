// The floor for start-up time and memory: a Qt Widgets program with one empty window of the
// program's size, built with the same flags, with the same first-paint hook.
//
//   bench_minimal_window LINGER_MS [label]
//
// With "label" the window shows one line of text: what drawing any text at all costs (a font
// engine, its glyphs, the font file), which an empty window never pays.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "bench/first_paint.h"

int main(int argc, char** argv) {
    constexpr int WindowWidth = 568;
    constexpr int WindowHeight = 170;
    const int lingerMs = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool withLabel = argc > 2 && std::strcmp(argv[2], "label") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(WindowWidth, WindowHeight);
    if (withLabel) {
        (new QLabel(QStringLiteral("Вирлок-18"), &window))->move(8, 8);
    }
    const virlok::bench::FirstPaintExit firstPaint(window, lingerMs);
    window.show();
    return QApplication::exec();
}
