#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/hid/feature_device.h"
#include "protocol/report.h"

namespace virlok::test {

// A FeatureDevice that answers call by call as a test scripts it and records every call. Once
// a queue runs dry, a send succeeds and a read returns status 0 with the last request's echo.
// A failing call fails with the reason scripted for it: unanswered unless a test says more.
class ScriptedDevice final : public FeatureDevice {
public:
    static constexpr TransferResult Unanswered{TransferError::TimedOut};

    struct Answer {
        // How the read ends; a failed one hands nothing over.
        TransferResult result{};
        std::uint8_t status = 0;
        // Bytes 5..20 repeat the last request that arrived; otherwise every one of them differs.
        bool echo = true;
        // Answer bytes put on top, by position.
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    };

    enum class CallKind { Set, Get };
    struct Call {
        CallKind kind;
        TransferResult result;
        // The request as sent, or the answer as given (zeros when the read failed).
        Report bytes;
    };

    static Answer withStatus(std::uint8_t status) {
        Answer answer;
        answer.status = status;
        return answer;
    }
    static Answer failedRead(TransferResult why = Unanswered) {
        Answer answer;
        answer.result = why;
        return answer;
    }
    static Answer mismatch() {
        Answer answer;
        answer.echo = false;
        return answer;
    }

    void queueSet(TransferResult result) { sets_.push_back(result); }
    void queueGet(Answer answer) { gets_.push_back(std::move(answer)); }
    // The next `calls` calls fail, whatever is queued; the queues wait.
    void failNext(int calls) { failing_ = calls; }

    std::size_t count(CallKind kind) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [kind](const Call& call) { return call.kind == kind; }));
    }
    std::vector<Report> requests() const {
        std::vector<Report> sent;
        for (const Call& call : calls) {
            if (call.kind == CallKind::Set) {
                sent.push_back(call.bytes);
            }
        }
        return sent;
    }

    int FeatureReportByteLength() override { return featureLength; }

    TransferResult SetFeature(const std::uint8_t* report, std::size_t length) override {
        Report request{};
        std::copy_n(report, std::min(length, ReportSize), request.begin());
        const TransferResult result = takeFailure() ? Unanswered : next(sets_, TransferResult{});
        if (result.ok()) {
            lastRequest_ = request;
        }
        calls.push_back({CallKind::Set, result, request});
        return result;
    }

    // A failed read leaves the buffer alone, as a failed HID transfer does.
    TransferResult GetFeature(std::uint8_t* report, std::size_t length) override {
        const Answer answer = takeFailure() ? failedRead() : next(gets_, Answer{});
        if (answer.result.failed()) {
            calls.push_back({CallKind::Get, answer.result, {}});
            return answer.result;
        }
        Report bytes{};
        for (std::size_t k = 0; k < DataSize; ++k) {
            const std::uint8_t sent = lastRequest_[Data(k)];
            bytes[Data(k)] = answer.echo ? sent : static_cast<std::uint8_t>(~sent);
        }
        bytes[StatusByte] = answer.status;
        for (const auto& [position, value] : answer.bytes) {
            bytes[position] = value;
        }
        std::copy_n(bytes.begin(), std::min(length, ReportSize), report);
        calls.push_back({CallKind::Get, {}, bytes});
        return {};
    }

    int featureLength = static_cast<int>(ReportSize);
    std::vector<Call> calls;

private:
    bool takeFailure() {
        if (failing_ == 0) {
            return false;
        }
        --failing_;
        return true;
    }

    template <typename T>
    static T next(std::deque<T>& queue, T otherwise) {
        if (queue.empty()) {
            return otherwise;
        }
        T front = std::move(queue.front());
        queue.pop_front();
        return front;
    }

    std::deque<TransferResult> sets_;
    std::deque<Answer> gets_;
    int failing_ = 0;
    Report lastRequest_{};
};

}  // namespace virlok::test
