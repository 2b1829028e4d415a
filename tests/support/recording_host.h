#pragma once

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/exchange.h"

namespace virlok::test {

// An ExchangeHost that only writes down what the exchange asked of the window; it never
// really sleeps.
class RecordingHost final : public ExchangeHost {
public:
    struct Box {
        std::string text;
        std::string caption;
        bool operator==(const Box&) const = default;
    };

    void appendLine(std::string_view line) override { lines.emplace_back(line); }
    void showBox(std::string_view text, std::string_view caption) override {
        boxes.push_back({std::string(text), std::string(caption)});
    }
    void sleepMs(int milliseconds) override { sleeps.push_back(milliseconds); }

    int sleptMs() const { return std::accumulate(sleeps.begin(), sleeps.end(), 0); }

    std::vector<std::string> lines;
    std::vector<Box> boxes;
    std::vector<int> sleeps;
};

}  // namespace virlok::test
