#include "cli/progress_board.h"

#include <algorithm>
#include <cstdio>

namespace virlok::cli {

namespace {

constexpr std::size_t BarWidth = 30;
// Narrower than this a bar tells nothing; the rate and the time left go first.
constexpr std::size_t LeastBarWidth = 10;
// When the terminal cannot tell its width.
constexpr std::size_t UsualColumns = 80;
// A terminal does not need more frames than this; every line costs a write.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

std::string minutesAndSeconds(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

bool startsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Every character the board draws (Latin, Cyrillic, digits, signs) takes one column, so a
// line's width is the count of its UTF-8 characters.
std::size_t columnsOf(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

// The first `room` columns of `text`.
std::string cutTo(const std::string& text, std::size_t room) {
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!startsCharacter(text[at])) {
            continue;
        }
        if (taken == room) {
            return text.substr(0, at);
        }
        ++taken;
    }
    return text;
}

}  // namespace

ProgressBoard::ProgressBoard(std::ostream& out, bool terminal, std::vector<std::string> devices,
                             Clock now, Columns columns)
    : out_(out), terminal_(terminal), now_(std::move(now)), columns_(std::move(columns)) {
    for (std::string& name : devices) {
        rows_.emplace(nextRow_++, Row{.name = std::move(name)});
    }
}

std::size_t ProgressBoard::add(std::string device) {
    const std::lock_guard lock(mutex_);
    rows_.emplace(nextRow_, Row{.name = std::move(device)});
    return nextRow_++;
}

void ProgressBoard::remove(std::size_t device) {
    const std::lock_guard lock(mutex_);
    if (rows_.erase(device) == 0 || !terminal_ || drawnWidths_.empty()) {
        return;
    }
    redraw();
}

void ProgressBoard::line(const std::string& text) {
    const std::lock_guard lock(mutex_);
    clearBars();
    out_ << text << '\n';
    if (terminal_ && anyRunning()) {
        redraw();
    }
    out_.flush();
}

void ProgressBoard::lineTo(std::ostream& other, const std::string& text) {
    const std::lock_guard lock(mutex_);
    clearBars();
    out_.flush();
    other << text << '\n' << std::flush;
    if (terminal_ && anyRunning()) {
        redraw();
    }
}

// Called with the mutex held.
bool ProgressBoard::anyRunning() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const auto& entry) { return entry.second.running; });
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
    clearBars();
    out_ << rows_.at(device).name << ": " << text << '\n';
    if (terminal_ && anyRunning()) {
        redraw();
    }
    out_.flush();
}

void ProgressBoard::finish() {
    const std::lock_guard lock(mutex_);
    out_.flush();
}

std::size_t ProgressBoard::terminalColumns() const {
    const int columns = columns_ ? columns_() : 0;
    return columns > 0 ? static_cast<std::size_t>(columns) : UsualColumns;
}

std::string ProgressBoard::barOf(const Row& row, std::size_t room) const {
    if (row.maximum <= 0) {
        return cutTo(row.name + ": ожидание", room);
    }
    const double part = static_cast<double>(row.value) / row.maximum;
    const std::string percent = std::to_string(static_cast<int>(part * 100)) + "%";
    std::vector<std::string> tails{""};
    const double seconds = std::chrono::duration<double>(now_() - row.started).count();
    if (seconds > 0 && row.value > 0) {
        const double rate = row.value / seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f", rate / 1024);
        const std::string left =
            "  осталось " + minutesAndSeconds((row.maximum - row.value) / rate);
        tails = {std::string("  ") + figure + " КиБ/с" + left, left, ""};
    }
    // Room for "100%" from the start, so that the bar keeps its length to the end.
    for (const std::string& tail : tails) {
        const std::size_t fixed = columnsOf(row.name) + columnsOf(" [] 100%") + columnsOf(tail);
        if (fixed + LeastBarWidth <= room) {
            const std::size_t width = std::min(BarWidth, room - fixed);
            const auto filled = static_cast<std::size_t>(part * static_cast<double>(width));
            return row.name + " [" + std::string(filled, '#') + std::string(width - filled, '.') +
                   "] " + percent + tail;
        }
    }
    return cutTo(row.name + " " + percent, room);
}

// Called with the mutex held. A terminal made narrower than a bar since it was drawn has
// rewrapped it over more lines, as most terminals do, so the lines to go up are counted at
// today's width.
void ProgressBoard::clearBars() {
    if (!terminal_ || drawnWidths_.empty()) {
        return;
    }
    const std::size_t columns = terminalColumns();
    std::size_t lines = 0;
    for (const std::size_t width : drawnWidths_) {
        lines += std::max<std::size_t>(1, (width + columns - 1) / columns);
    }
    out_ << "\x1b[" << lines << "F\x1b[J";
    drawnWidths_.clear();
}

// Called with the mutex held. One column is left free: a line that fills the last one wraps
// at once on some terminals.
void ProgressBoard::redraw() {
    clearBars();
    const std::size_t room = terminalColumns() - 1;
    for (const auto& [number, row] : rows_) {
        const std::string bar = barOf(row, room);
        out_ << bar << '\n';
        drawnWidths_.push_back(columnsOf(bar));
    }
    out_.flush();
}

}  // namespace virlok::cli
