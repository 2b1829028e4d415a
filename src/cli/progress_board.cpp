#include "cli/progress_board.h"

#include <algorithm>
#include <cstdio>

namespace virlok::cli {

namespace {

constexpr int BarWidth = 30;
// A terminal does not need more frames than this; every line costs a write.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

std::string minutesAndSeconds(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressBoard::ProgressBoard(std::ostream& out, bool terminal, std::vector<std::string> devices,
                             Clock now)
    : out_(out), terminal_(terminal), now_(std::move(now)) {
    for (std::string& name : devices) {
        rows_.push_back(Row{.name = std::move(name)});
    }
}

void ProgressBoard::progress(std::size_t device, int value, int maximum) {
    const std::lock_guard lock(mutex_);
    Row& row = rows_.at(device);
    if (!row.running) {
        row.running = true;
        row.started = now_();
    }
    row.value = value;
    row.maximum = maximum;
    if (maximum <= 0) {
        return;
    }
    const int tenths = static_cast<int>(static_cast<long long>(value) * 10 / maximum);
    if (!terminal_) {
        for (; row.tenths < tenths; ++row.tenths) {
            out_ << row.name << ": " << (row.tenths + 1) * 10 << "%\n";
        }
        out_.flush();
        return;
    }
    const auto now = now_();
    if (value == maximum || tenths != row.tenths || now - lastDraw_ >= RedrawInterval) {
        row.tenths = tenths;
        lastDraw_ = now;
        redraw();
    }
}

void ProgressBoard::message(std::size_t device, const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (terminal_ && drawn_) {
        out_ << "\x1b[" << rows_.size() << "F\x1b[J";
        drawn_ = false;
    }
    out_ << rows_.at(device).name << ": " << text << '\n';
    if (terminal_ &&
        std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.running; })) {
        redraw();
    }
    out_.flush();
}

void ProgressBoard::finish() {
    const std::lock_guard lock(mutex_);
    out_.flush();
}

std::string ProgressBoard::barOf(const Row& row) const {
    if (row.maximum <= 0) {
        return row.name + ": ожидание";
    }
    const double part = static_cast<double>(row.value) / row.maximum;
    const int filled = static_cast<int>(part * BarWidth);
    std::string line = row.name + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] " +
                       std::to_string(static_cast<int>(part * 100)) + "%";
    const double seconds = std::chrono::duration<double>(now_() - row.started).count();
    if (seconds > 0 && row.value > 0) {
        const double rate = row.value / seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f", rate / 1024);
        line += std::string("  ") + figure + " КиБ/с  осталось " +
                minutesAndSeconds((row.maximum - row.value) / rate);
    }
    return line;
}

// Called with the mutex held.
void ProgressBoard::redraw() {
    if (drawn_) {
        out_ << "\x1b[" << rows_.size() << 'F';
    }
    for (const Row& row : rows_) {
        out_ << "\x1b[2K" << barOf(row) << '\n';
    }
    drawn_ = true;
    out_.flush();
}

}  // namespace virlok::cli
