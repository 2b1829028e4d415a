#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>

namespace virlok::test {

// A stream's lines handed over, one by one, to another thread: standard output as a station
// writes it, a line per device, read while the run goes on.
class LineQueue final : public std::streambuf {
public:
    // The next line, waiting for it; empty after `limit` with none.
    std::string next(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [this] { return !lines_.empty(); })) {
            return {};
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) {
            return c;
        }
        const std::lock_guard lock(mutex_);
        if (c == '\n') {
            lines_.push_back(std::move(partial_));
            partial_.clear();
            arrived_.notify_all();
        } else {
            partial_ += static_cast<char>(c);
        }
        return c;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string partial_;
    std::deque<std::string> lines_;
};

}  // namespace virlok::test
