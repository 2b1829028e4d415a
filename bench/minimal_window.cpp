// The floor for start-up time and memory: a Qt Widgets program with one empty window of the
// program's size, built with the same flags, with the same first-paint hook.
//
//   bench_minimal_window LINGER_MS [label | widgets]
//
// With "label" the window shows one line of text: what drawing any text at all costs (a font
// engine, its glyphs, the font file), which an empty window never pays. With "widgets" it holds
// the kinds of control the program's window shows, where the program puts them (a button, a
// progress bar, a line edit, a list with a line in it, labels), and nothing of the program: what
// Qt itself costs for such a window.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "bench/first_paint.h"

namespace {

void addWidgets(QWidget& window) {
    (new QPushButton(QStringLiteral("Обновить прошивку"), &window))->setGeometry(8, 5, 370, 42);
    auto* progress = new QProgressBar(&window);
    progress->setGeometry(8, 53, 370, 16);
    progress->setTextVisible(false);
    (new QLabel(QStringLiteral("Батарея 3,6 В"), &window))->setGeometry(11, 70, 260, 30);
    (new QLineEdit(&window))->setGeometry(8, 129, 257, 21);
    auto* list = new QListWidget(&window);
    list->setGeometry(381, 0, 187, 145);
    list->addItem(QStringLiteral("Поиск устройства"));
    (new QPushButton(QStringLiteral("Очистить"), &window))->setGeometry(381, 145, 187, 25);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int WindowWidth = 568;
    constexpr int WindowHeight = 170;
    const int lingerMs = argc > 1 ? std::atoi(argv[1]) : 0;
    const char* contents = argc > 2 ? argv[2] : "";
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(WindowWidth, WindowHeight);
    if (std::strcmp(contents, "label") == 0) {
        (new QLabel(QStringLiteral("Вирлок-18"), &window))->move(8, 8);
    } else if (std::strcmp(contents, "widgets") == 0) {
        addWidgets(window);
    }
    const virlok::bench::FirstPaintExit firstPaint(window, lingerMs);
    window.show();
    return QApplication::exec();
}
