#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/battery_guard.h"
#include "engine/connection_state.h"
#include "engine/connection_tracker.h"
#include "engine/firmware_version.h"
#include "engine/service_sequences.h"
#include "engine/session_events.h"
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
// thread, the session's; what it shows goes to SessionEvents, and its SessionLoop gives it the
// poll's timer, the update's waits and the devices' reports. The window runs one on a thread
// of its own (SessionThread), the command line one per device, each on its own thread.
class DeviceSession final {
public:
    DeviceSession(SessionEvents& events, SessionLoop& loop, SessionSetup setup);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // An input report of `device`, told from any thread as it arrives: an update of that
    // device stops at its next transfer. Its hand-over to the tracking follows with
    // inputReport().
    void inputReportArriving(const FeatureDevice& device);
    void inputReport(FeatureDevice& device);
    // The controller's removal of `device`, for the tracking.
    void removed(const FeatureDevice& device);

    // The poll timer's tick.
    void pollTick();

    // Where a face's request stands among the updates: how many had ended when it was made.
    // Read from any thread.
    using RequestStamp = std::uint64_t;
    RequestStamp stamp() const { return updatesEnded_.load(); }
    // What a face asks for, made at `madeAt`. A request made before an update ended was made
    // for the device as it stood before that update (a click the face posted before it heard
    // that its button was off): an update is not started again, and a maintenance command
    // is not sent over the image just written.
    void startUpdate(RequestStamp madeAt);
    void service(ServiceCommand command, RequestStamp madeAt);

    // A device found and opened by the caller, owned by the session from now on: in use at
    // once, without a line, its input reports read on a thread of their own and taken as
    // its loss between two steps.
    void own(std::unique_ptr<FeatureDevice> connection, const HidDeviceInfo& info,
             HidBackend& backend);
    // One tick of the poll on the owned device; what it read.
    const PollReading& poll();
    // The whole update of the device in use.
    UpdateOutcome update();
    // Hands the owned device's input report, if one arrived, to the tracking: the loop's
    // takeDeviceReports() for a session that owns its device.
    void takeOwnedReports();

    // Why an update may not start on the device in use, decided before anything of it is sent,
    // for a face that asks its question once it knows: the image, without a word to the
    // device (its signature, its signer's key, its manifest; the placeholder, a real device);
    // then a tick of the poll, whose device did not answer, whose valid firmware is newer than
    // the signed image (or not comparable with it) and `olderImage` refuses, or whose battery
    // is low or unread and `lowBattery` refuses. Before the battery, a device that has the
    // image's version already is passed over as UpToDate where `sameVersion` skips it.
    // nullopt: it may start.
    std::optional<UpdateOutcome> startRefusal(LowBattery lowBattery,
                                              OlderImage olderImage = OlderImage::Refuse,
                                              SameVersion sameVersion = SameVersion::Write);
    const PollReading& lastReading() const { return monitor_.lastReading(); }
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
    // The exchange's lines, boxes and waits: the protocol's own words for the session's.
    class LinkHost final : public ExchangeHost {
    public:
        LinkHost(DeviceSession& session) : session_(session) {}
        void appendLine(std::string_view line) override;
        void showBox(std::string_view text, std::string_view caption) override;
        void sleepMs(int milliseconds) override { session_.loop_.sleepMs(milliseconds); }

    private:
        DeviceSession& session_;
    };

    SessionEvents& events_;
    SessionLoop& loop_;
    LinkHost linkHost_{*this};
    DeviceLink link_{linkHost_};
    ConnectionState state_;
    StatusMonitor monitor_{link_, state_, events_};
    UpdateEngine update_;
    ServiceSequences service_{link_, state_, events_};
    ConnectionTracker tracker_;
    std::atomic<RequestStamp> updatesEnded_{0};
    // The device the session owns, if it owns one.
    std::unique_ptr<FeatureDevice> owned_;
    std::atomic<bool> inputReportArrived_{false};
    // The devices whose input reports have arrived and not yet reached the tracking; rare, and
    // asked for once a block.
    bool lossArriving(const FeatureDevice& device) const;
    void forgetLossArriving(const FeatureDevice& device);
    mutable std::mutex lossMutex_;
    std::vector<const FeatureDevice*> lossArriving_;
    // Last, so that it stops before what its thread writes to goes.
    std::unique_ptr<HidInputReader> reader_;
};

}  // namespace virlok
