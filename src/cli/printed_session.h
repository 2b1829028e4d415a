#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "engine/device_session.h"
#include "engine/session_events.h"
#include "engine/update_image.h"
#include "platform/hid/feature_device.h"
#include "platform/hid/hid_backend.h"

namespace virlok::cli {

// The command line's name in the update history.
inline constexpr const char* CommandLineFace = "command-line";

// Where one device's messages and progress go.
struct SessionOutput {
    std::function<void(const QString& line)> line;
    std::function<void(int value, int maximum)> progress;
    std::function<void(int milliseconds)> sleep;
};

// What keeps a device safe while the command line writes it, as the command's options and
// its host set it.
struct SessionSafeguards {
    SleepInhibitorSource inhibitor;
    CompanionEnd endCompanion;
    LowBattery lowBattery = LowBattery::Refuse;
    // `--allow-older`: a signed image older than the device's firmware is written.
    OlderImage olderImage = OlderImage::Refuse;
    // A station passes over a device that has the image's version already, unless
    // `--reinstall`.
    SameVersion sameVersion = SameVersion::Write;
};

// One device's session as the command line runs it: on the thread that calls it, without an
// event loop, its lines and progress printed, its questions answered by the options.
class PrintedSession final : private SessionEvents, private SessionLoop {
public:
    PrintedSession(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
                   HidBackend& backend, SessionOutput output, UpdateImage image,
                   SessionSafeguards safeguards, std::shared_ptr<UpdateHistory> history);
    PrintedSession(const PrintedSession&) = delete;
    PrintedSession& operator=(const PrintedSession&) = delete;

    // One tick of the status poll, as the window's.
    const PollReading& poll() { return session_.poll(); }
    // Why the engine will not start an update here, as it decides it before the question that
    // precedes the update; nullopt when it may start.
    std::optional<UpdateOutcome> startRefusal() {
        return session_.startRefusal(lowBattery_, olderImage_, sameVersion_);
    }
    // What the poll read last, for the words of a refusal.
    const PollReading& lastReading() const { return session_.lastReading(); }
    // The whole update, as the window runs it. `stopRequested` is asked from the session's
    // thread before every block: the update stops there.
    UpdateOutcome update(std::function<bool()> stopRequested) {
        stopRequested_ = std::move(stopRequested);
        return session_.update();
    }
    // Why the failed transfer that ended the update failed, where one did.
    const TransferResult& updateFailureReason() const {
        return session_.updateEngine().failureReason();
    }
    // A refusal made here before the update, for the record.
    void recordRefusal(UpdateOutcome outcome, const std::string& reason) {
        session_.updateEngine().recordRefusal(outcome, reason);
    }
    // The record of the update or refusal, where one was written.
    std::optional<std::int64_t> recordId() const { return session_.updateEngine().recordId(); }
    const std::optional<std::string>& serial() const { return session_.serial(); }

private:
    // SessionEvents
    void line(const QString& text) override { output_.line(text); }
    void clearLines() override {}
    void title(const QString&) override {}
    void status(const QString&) override {}
    void battery(unsigned, bool) override {}
    void serial(const QString&) override {}
    void updateEnabled(bool) override {}
    void serviceEnabled(bool) override {}
    void progressMaximum(int maximum) override { progressMaximum_ = maximum; }
    void progress(int value) override { output_.progress(value, progressMaximum_); }
    // Nobody is there to close a box: the text goes with the other lines.
    void notice(const QString& text, const QString&) override { output_.line(text); }
    // Nobody is there to ask: the command line's options have answered.
    bool goOnDespiteBattery(const QString&) override { return lowBattery_ == LowBattery::GoOn; }
    bool goOnWithOlderImage(const QString&) override { return olderImage_ == OlderImage::GoOn; }
    void unhandledError(const QString& text) override { output_.line(text); }
    void updateEnded(UpdateOutcome, const QString&) override {}

    // SessionLoop: the command line polls when it chooses, and its one device tells of its loss
    // by its input report alone.
    void switchPoll(bool) override {}
    void sleepMs(int milliseconds) override { output_.sleep(milliseconds); }
    void takeDeviceReports() override { session_.takeOwnedReports(); }
    void lookAtDevicesAgain() override { session_.takeOwnedReports(); }
    bool stopRequested() override { return stopRequested_ && stopRequested_(); }

    SessionOutput output_;
    LowBattery lowBattery_;
    OlderImage olderImage_;
    SameVersion sameVersion_;
    int progressMaximum_ = 0;
    std::function<bool()> stopRequested_;
    DeviceSession session_;
};

}  // namespace virlok::cli
