#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/connection_state.h"
#include "engine/connection_tracker.h"
#include "engine/engine_report.h"
#include "engine/service_sequences.h"
#include "engine/session_events.h"
#include "engine/status_hold.h"
#include "engine/status_monitor.h"
#include "engine/update_engine.h"
#include "engine/update_image.h"
#include "platform/hid/hid_backend.h"
#include "protocol/exchange.h"

namespace virlok {

// What a session is made with, beside its face.
struct SessionSetup {
    UpdateImage image;
    // What the connection state names the model by before a device is found.
    QString modelText;
    // Whether the devices are simulated ones, which may be given the placeholder image.
    bool simulated = false;
    SleepInhibitorSource inhibitor = inhibitSleep;
    CompanionEnd endCompanion = [] { return endCompanionAndWait(); };
    // Hands every listed device to tracker().enumerated(), as the face's controller does; a
    // session that owns its one device needs none.
    std::function<void()> enumerate = [] {};
    // Where the updates are recorded, and the face's name in the records; none: nowhere.
    std::shared_ptr<UpdateHistory> history = nullptr;
    std::string face = {};
};

// The maintenance commands, by the buttons that give them.
enum class ServiceCommand {
    EraseChip,
    EraseWriteBits,
    WriteNumber,
    EraseOptionBits,
    Service20,
    EraseAndFinish
};

// One device in use on the engine, for every face: its report buffers and link, connection
// state and tracking, poll, update and maintenance sequences. Everything of it runs on one
// thread at a time, the session's; what it shows goes to SessionEvents, and it asks its
// SessionTimers for its ticks and its sleeps. The window runs one on a thread of its own
// (SessionThread), the command line one per device, each on its own thread.
class DeviceSession final : private EngineReport {
public:
    DeviceSession(SessionEvents& events, SessionTimers& timers, SessionSetup setup);
    ~DeviceSession() override;
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // An input report of `device`, told from any thread as it arrives: an update of that
    // device stops at its next transfer. Its hand-over to the tracking follows with
    // inputReport().
    void inputReportArriving(const FeatureDevice& device);
    void inputReport(FeatureDevice& device);

    // The timers' ticks.
    void pollTick();
    void burstTick() { update_.burstTick(); }
    void completionTick() { update_.completionTick(); }
    // What a face asks for.
    void startUpdate();
    void stopUpdate() { update_.stop(); }
    void service(ServiceCommand command);

    // A device found and opened by the caller, owned by the session from now on: in use at
    // once, without a line, its input reports read on a thread of their own and taken as
    // its loss between two steps.
    void own(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
             HidBackend& backend);
    // One tick of the poll on the owned device; what it read.
    const PollReading& poll();
    // Asked from any thread, seen between two bursts: the update stops there.
    using StopRequested = std::function<bool()>;
    // The whole update on the owned device, without an event loop.
    UpdateOutcome update(const StopRequested& stopRequested);

    // Whether the engine would refuse the device in use the image (the placeholder, a real
    // device).
    bool refusesImage() const { return update_.refusesImage(); }
    bool updating() const { return update_.running(); }
    UpdateOutcome outcome() const { return update_.outcome(); }
    // The serial number of the device in use, as the poll read it.
    const std::optional<std::string>& serial() const { return monitor_.serial(); }

    ConnectionTracker& tracker() { return tracker_; }
    // The link and the update's cursor, for a look from the session's thread (tests, a
    // scripted device attached by hand).
    DeviceLink& link() { return link_; }
    const DeviceLink& link() const { return link_; }
    UpdateEngine& updateEngine() { return update_; }
    ConnectionState& connection() { return state_; }
    const ConnectionState& connection() const { return state_; }
    const UpdateEngine& updateEngine() const { return update_; }

private:
    void deliverInputReports();

    // EngineReport
    void appendLine(std::string_view line) override;
    void showBox(std::string_view text, std::string_view caption) override;
    void sleepMs(int milliseconds) override { timers_.sleepMs(milliseconds); }
    void clearLines() override { events_.clearLines(); }
    void showTitle(const QString& title) override { events_.title(title); }
    void showStatus(const QString& text) override { status_.show(text); }
    void showBattery(unsigned millivolts, bool low) override;
    void showSerial(const QString& serial) override { events_.serial(serial); }
    void enableUpdate(bool enabled) override { events_.updateEnabled(enabled); }
    void enableService(bool enabled) override { events_.serviceEnabled(enabled); }
    bool goOnDespiteBattery(const QString& question) override;
    void setProgressMaximum(int maximum) override { events_.progressMaximum(maximum); }
    void setProgress(int value) override { events_.progress(value); }
    void switchTimer(EngineTimer timer, bool on) override { timers_.switchTimer(timer, on); }

    SessionEvents& events_;
    SessionTimers& timers_;
    StatusHold status_{[this](const QString& text) { events_.status(text); }};
    DeviceLink link_{*this};
    ConnectionState state_;
    StatusMonitor monitor_{link_, state_, *this};
    UpdateEngine update_;
    ServiceSequences service_{link_, state_, *this, update_};
    ConnectionTracker tracker_;
    // The device the session owns, if it owns one.
    std::unique_ptr<FeatureDevice> owned_;
    std::atomic<bool> inputReportArrived_{false};
    // The devices whose input reports have arrived and not yet reached the tracking; rare, and
    // asked for once a block.
    bool lossArriving(const FeatureDevice& device) const;
    void forgetLossArriving(const FeatureDevice* device);
    mutable std::mutex lossMutex_;
    std::vector<const FeatureDevice*> lossArriving_;
    // Last, so that it stops before what its thread writes to goes.
    std::unique_ptr<HidInputReader> reader_;
};

}  // namespace virlok
