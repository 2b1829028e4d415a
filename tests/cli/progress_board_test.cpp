// The progress bars on a terminal, fitted to its width, and the lines elsewhere.

#include <fcntl.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "cli/progress_board.h"
#include "platform/terminal_columns.h"
#include "platform/unique_fd.h"

namespace virlok::cli {
namespace {

TEST(ProgressBoard, OnATerminalBarsStayInPlaceUnderTheMessages) {
    std::ostringstream out;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ProgressBoard board(out, true, {"sim:1", "sim:2"}, [&now] { return now; });
    board.progress(0, 0, 1000);
    now += std::chrono::seconds(1);
    board.progress(0, 500, 1000);
    board.message(1, "Очистка успешно");
    const std::string bars =
        "sim:1 [###############...............] 50%  0.5 КиБ/с  осталось 0:01\n"
        "sim:2: ожидание\n";
    EXPECT_EQ(out.str(),
              "sim:1 [..............................] 0%\n"
              "sim:2: ожидание\n"
              "\x1b[2F\x1b[J" +
                  bars + "\x1b[2F\x1b[Jsim:2: Очистка успешно\n" + bars);
}

// A station's board: a row comes with each device taken up and goes with its end, and a line
// to standard output is written with no bar on the screen, so that none is drawn over it.
TEST(ProgressBoard, RowsComeAndGoAndOtherLinesGoBetweenFrames) {
    std::ostringstream err;
    std::ostringstream out;
    const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ProgressBoard board(err, true, {}, [now] { return now; });
    const std::size_t first = board.add("sim:1");
    const std::size_t second = board.add("sim:2");
    EXPECT_NE(first, second);
    board.progress(first, 0, 1000);
    board.progress(second, 0, 1000);
    err.str({});
    board.remove(first);
    EXPECT_EQ(err.str(), "\x1b[2F\x1b[Jsim:2 [..............................] 0%\n");
    err.str({});
    board.lineTo(out, "sim:1  успешно");
    EXPECT_EQ(out.str(), "sim:1  успешно\n");
    EXPECT_EQ(err.str(), "\x1b[1F\x1b[Jsim:2 [..............................] 0%\n");
    // A number once given is never given again, though its row went.
    EXPECT_NE(board.add("sim:3"), first);
}

// A bar wider than the terminal would wrap, and the next frame, which goes up one line per
// bar, would leave pieces of it behind: each bar gives up its length, then the rate, then the
// time left, and at the last its bar, leaving one column free.
TEST(ProgressBoard, EveryBarFitsTheTerminal) {
    struct Case {
        int columns;
        std::string bar;
    };
    const Case cases[] = {
        {0, "sim:1 [###############...............] 50%  0.5 КиБ/с  осталось 0:01"},
        {120, "sim:1 [###############...............] 50%  0.5 КиБ/с  осталось 0:01"},
        {60, "sim:1 [##########..........] 50%  0.5 КиБ/с  осталось 0:01"},
        {45, "sim:1 [########........] 50%  осталось 0:01"},
        {30, "sim:1 [########........] 50%"},
        {15, "sim:1 50%"},
        {5, "sim:"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        ProgressBoard board(
            out, true, {"sim:1"}, [&now] { return now; }, [&c] { return c.columns; });
        board.progress(0, 0, 1000);
        now += std::chrono::seconds(1);
        out.str({});
        board.progress(0, 500, 1000);
        EXPECT_EQ(out.str(), "\x1b[1F\x1b[J" + c.bar + "\n") << c.columns;
    }
}

// A terminal made narrower has rewrapped the wider bars over more lines: the next frame goes up
// over all of them.
TEST(ProgressBoard, ANarrowerTerminalIsFollowed) {
    std::ostringstream out;
    int columns = 100;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ProgressBoard board(
        out, true, {"sim:1", "sim:2"}, [&now] { return now; }, [&columns] { return columns; });
    board.progress(0, 0, 1000);
    now += std::chrono::seconds(1);
    board.progress(0, 500, 1000);
    columns = 40;
    out.str({});
    board.progress(0, 600, 1000);
    // The 68 columns of the first bar take two lines of 40, the waiting one a single line.
    EXPECT_EQ(out.str(),
              "\x1b[3F\x1b[Jsim:1 [######.....] 60%  осталось 0:01\n"
              "sim:2: ожидание\n");
}

TEST(ProgressBoard, ElsewhereEveryTenthIsOneLineOnce) {
    std::ostringstream out;
    ProgressBoard board(out, false, {"sim:1"}, [] { return std::chrono::steady_clock::now(); });
    board.progress(0, 150, 1000);
    board.progress(0, 199, 1000);
    board.progress(0, 1000, 1000);
    std::string expected = "sim:1: 10%\n";
    for (int tenth = 2; tenth <= 10; ++tenth) {
        expected += "sim:1: " + std::to_string(tenth * 10) + "%\n";
    }
    EXPECT_EQ(out.str(), expected);
}

// The width is asked of the terminal for every frame, so a resized one is followed.
TEST(TerminalColumns, FollowTheTerminalAndAreNoneElsewhere) {
    const UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
    const bool opened = master && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0;
    const UniqueFd terminal(opened ? ::open(::ptsname(master.get()), O_RDWR | O_NOCTTY) : -1);
    if (!terminal) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    for (const unsigned short columns : {33, 120}) {
        const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
        ASSERT_EQ(::ioctl(master.get(), TIOCSWINSZ, &size), 0);
        EXPECT_EQ(terminalColumnsOf(terminal.get()), columns);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd reading(ends[0]);
    const UniqueFd writing(ends[1]);
    EXPECT_EQ(terminalColumnsOf(writing.get()), 0);
}

}  // namespace
}  // namespace virlok::cli
