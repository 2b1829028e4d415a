#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace virlok::cli {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
// How many columns the terminal has at the moment it is asked; 0 when it cannot tell.
using Columns = std::function<int()>;

// The progress of one or more updates, one line per device. On a terminal the lines are bars
// with the rate and the time left, redrawn in place; otherwise a line is written each time a
// device passes another tenth. Messages go above the bars. Safe to call from every device's
// thread.
//
// A bar is redrawn by moving the cursor up over the lines drawn before, so no bar may wrap:
// each is fitted to the terminal's width, asked anew for every frame so that a resized terminal
// is followed (a narrower bar first, then without the rate, then without the time left).
class ProgressBoard {
public:
    ProgressBoard(std::ostream& out, bool terminal, std::vector<std::string> devices, Clock now,
                  Columns columns = {});

    void progress(std::size_t device, int value, int maximum);
    void message(std::size_t device, const std::string& text);
    // Leaves the bars as they are and the cursor below them.
    void finish();

private:
    struct Row {
        std::string name;
        int value = 0;
        int maximum = 0;
        int tenths = 0;
        std::chrono::steady_clock::time_point started{};
        bool running = false;
    };

    std::size_t terminalColumns() const;
    std::string barOf(const Row& row, std::size_t room) const;
    void clearBars();
    void redraw();

    std::mutex mutex_;
    std::ostream& out_;
    bool terminal_;
    std::vector<Row> rows_;
    Clock now_;
    Columns columns_;
    // What each bar on the screen shows, in columns; empty when none is drawn.
    std::vector<std::size_t> drawnWidths_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace virlok::cli
