#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/connection_state.h"
#include "engine/connection_tracker.h"
#include "engine/engine_report.h"
#include "engine/status_monitor.h"
#include "engine/update_engine.h"
#include "platform/hid/feature_device.h"
#include "platform/hid/hid_backend.h"
#include "protocol/exchange.h"

namespace virlok::cli {

// Where one device's messages and progress go.
struct SessionOutput {
    std::function<void(const QString& line)> line;
    std::function<void(int value, int maximum)> progress;
    std::function<void(int milliseconds)> sleep;
};

// Whether an update goes on when the device's battery is low or could not be read.
enum class LowBattery { Refuse, GoOn };

// What keeps a device safe while the command line writes it, as the command's options and
// its host set it.
struct SessionSafeguards {
    SleepInhibitorSource inhibitor;
    CompanionEnd endCompanion;
    LowBattery lowBattery = LowBattery::Refuse;
};

// One device on the engine, without a window: its own open handle (which holds the device's
// lock), report buffers, connection state, poll and update, and a reader of its input reports.
// Everything of it but the reader runs on one thread at a time, so several sessions can run
// side by side, one thread each.
class DeviceSession final : private EngineReport {
public:
    DeviceSession(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
                  HidBackend& backend, SessionOutput output, UpdateImage image,
                  SessionSafeguards safeguards);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // One tick of the status poll, as the window's.
    const PollReading& poll();

    // Whether the engine would refuse this device the image (the placeholder, a real device).
    bool refusesImage() const { return update_.refusesImage(); }

    // Asked from any thread, seen between two bursts: the update stops there.
    using StopRequested = std::function<bool()>;
    // The whole update, as the window runs it on its timers.
    UpdateOutcome update(const StopRequested& stopRequested);
    // Why the failed transfer that ended the update failed, where one did.
    const TransferResult& updateFailure() const { return update_.failureReason(); }

private:
    // An input report, read on the reader's thread, reaches the tracking on the session's.
    void deliverInputReports();

    // EngineReport
    void appendLine(std::string_view line) override;
    void showBox(std::string_view text, std::string_view caption) override;
    void sleepMs(int milliseconds) override;
    void clearLines() override {}
    void showTitle(const QString&) override {}
    void showStatus(const QString&) override {}
    void showBattery(unsigned, bool) override {}
    void showSerial(const QString&) override {}
    void enableUpdate(bool) override {}
    void enableService(bool) override {}
    // Nobody is there to ask: the command line's options have answered.
    bool goOnDespiteBattery(const QString&) override { return lowBattery_ == LowBattery::GoOn; }
    void setProgressMaximum(int maximum) override { progressMaximum_ = maximum; }
    void setProgress(int value) override;
    void switchTimer(EngineTimer, bool) override {}

    std::unique_ptr<FeatureDevice> connection_;
    SessionOutput output_;
    LowBattery lowBattery_;
    DeviceLink link_{*this};
    ConnectionState state_;
    StatusMonitor monitor_{link_, state_, *this};
    UpdateEngine update_;
    ConnectionTracker tracker_;
    int progressMaximum_ = 0;
    std::atomic<bool> inputReportArrived_{false};
    // Last, so that it stops before what its thread writes to goes.
    std::unique_ptr<HidInputReader> reader_;
};

}  // namespace virlok::cli
