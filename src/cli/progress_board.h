#pragma once

#include <chrono>
#include <functional>
#include <map>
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
    // The devices' rows are 0, 1, … in the order given.
    ProgressBoard(std::ostream& out, bool terminal, std::vector<std::string> devices, Clock now,
                  Columns columns = {});

    // A row for one more device, as a station takes it up; returns its number, which no other
    // row of the board ever gets.
    std::size_t add(std::string device);
    // The device's row goes from the board, as its update has ended.
    void remove(std::size_t device);
    void progress(std::size_t device, int value, int maximum);
    void message(std::size_t device, const std::string& text);
    // A line of no one device's, above the bars.
    void line(const std::string& text);
    // A line to another stream that may share the terminal (standard output), written while no
    // bar is on the screen, so that the bars are not drawn over it.
    void lineTo(std::ostream& other, const std::string& text);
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

    bool anyRunning() const;
    std::size_t terminalColumns() const;
    std::string barOf(const Row& row, std::size_t room) const;
    void clearBars();
    void redraw();

    std::mutex mutex_;
    std::ostream& out_;
    bool terminal_;
    std::map<std::size_t, Row> rows_;
    std::size_t nextRow_ = 0;
    Clock now_;
    Columns columns_;
    // What each bar on the screen shows, in columns; empty when none is drawn.
    std::vector<std::size_t> drawnWidths_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace virlok::cli
