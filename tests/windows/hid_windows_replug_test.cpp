// A device pulled out and plugged back in keeps its path and instance ID on Windows, and Wine
// keeps no arrival date. The window on the simulated bus, with the bus listed and announced as
// Windows would (the Windows backend's own naming and arrival ledger), shows what the backend
// makes of such a replug between two scans: a new device, taken up anew, and an update that was
// writing the old one stopped.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/hid/windows/arrival_ledger.h"
#include "platform/hid/windows/listed_interface.h"
#include "platform/hid/windows/win32_text.h"
#include "protocol/commands.h"
#include "support/device_lines.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

// Every device of one model in the same port: the path and instance ID that Windows gives a
// device without a serial number there, whichever plug-in it is.
ListedInterface windowsListing(const HidDeviceInfo& device) {
    char ids[40];
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", device.vendorId, device.productId);
    const std::wstring wideIds = wideFromUtf8(ids);
    return {L"\\\\?\\HID#" + wideIds + L"#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
            "HID\\" + std::string(ids) + "\\0&0000&0&0",
            std::nullopt,
            {L"HID\\" + wideIds + L"&REV_0100", L"HID\\" + wideIds, L"HID"}};
}

// The simulated bus as the Windows backend lists it, with the notices its device watch hears.
class WindowsLookingBackend final : public HidBackend {
public:
    explicit WindowsLookingBackend(std::unique_ptr<HidBackend> bus) : bus_(std::move(bus)) {}

    std::vector<HidDeviceInfo> presentDevices() override {
        const std::uint64_t start = ledger_.listingStarts();
        std::vector<ListedInterface> listed;
        for (const HidDeviceInfo& device : bus_->presentDevices()) {
            listed.push_back(windowsListing(device));
        }
        return describeListed(listed, ledger_, start);
    }

    // The path opens whichever plug-in is there now, as on Windows.
    std::unique_ptr<FeatureDevice> open(const HidDeviceInfo& device,
                                        OpenFailure& failure) override {
        if (const auto now = onTheBus(device)) {
            return bus_->open(*now, failure);
        }
        failure = OpenFailure::Gone;
        return nullptr;
    }

    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        const auto now = onTheBus(device);
        return now ? bus_->startReading(*now, std::move(onReport)) : nullptr;
    }

    bool watch(std::function<void()> onChange) override {
        {
            const std::lock_guard lock(mutex_);
            announced_ = busPaths();
        }
        return bus_->watch([this, onChange = std::move(onChange)] {
            announce();
            onChange();
        });
    }

    bool simulated() const override { return bus_->simulated(); }

private:
    std::optional<HidDeviceInfo> onTheBus(const HidDeviceInfo& device) {
        for (const HidDeviceInfo& now : bus_->presentDevices()) {
            if (utf8FromWide(windowsListing(now).path) == device.path) {
                return now;
            }
        }
        return std::nullopt;
    }

    std::map<std::string, std::wstring> busPaths() {
        std::map<std::string, std::wstring> paths;
        for (const HidDeviceInfo& device : bus_->presentDevices()) {
            paths.emplace(device.path, windowsListing(device).path);
        }
        return paths;
    }

    // What the system announces of the change: every interface removed, then every one arrived.
    void announce() {
        const std::lock_guard lock(mutex_);
        const std::map<std::string, std::wstring> now = busPaths();
        for (const auto& [busPath, path] : announced_) {
            if (!now.contains(busPath)) {
                ledger_.removed(path);
            }
        }
        for (const auto& [busPath, path] : now) {
            if (!announced_.contains(busPath)) {
                ledger_.arrived(path);
            }
        }
        announced_ = now;
    }

    std::unique_ptr<HidBackend> bus_;
    ArrivalLedger ledger_;
    std::mutex mutex_;
    std::map<std::string, std::wstring> announced_;
};

class WindowsReplugTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        slot = bus.plug(device);
        form = std::make_unique<TMForm>(std::make_unique<WindowsLookingBackend>(bus.makeBackend()));
        settle();
        switchPoll(false);
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
    }

    // Pulled out and plugged back in with no scan between: the scan the notices ask for runs
    // once, after both.
    void replug() {
        onSession([this](SessionSide& side) {
            bus.unplug(slot);
            slot = bus.plug(device);
            QCoreApplication::sendPostedEvents(&side.devices);
        });
        settle();
    }

    HidDevice* active() { return static_cast<HidDevice*>(activeDevice()); }
    bool checkedOut(const HidDevice* device) {
        return onSession([device](SessionSide&) { return device->isCheckedOut(); });
    }
    std::string activePath() {
        return onSession([](SessionSide& side) {
            const auto* active = dynamic_cast<const HidDevice*>(side.session.link().ActiveDevice);
            return active != nullptr ? active->info().path : std::string();
        });
    }

    // The device answers the poll through the new plug-in's object.
    void expectThePollReachesTheDevice() {
        device->clearLog();
        pollTick();
        EXPECT_TRUE(form->B1->isEnabled()) << lines().join('\n').toStdString();
        EXPECT_FALSE(device->requests().empty());
    }

    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    int slot = 0;
};

TEST_F(WindowsReplugTest, AReplugBetweenTwoScansIsANewDeviceTakenUpAnew) {
    HidDevice* const before = active();
    ASSERT_NE(before, nullptr);
    const std::string path = activePath();

    replug();

    HidDevice* const after = active();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(checkedOut(after));
    EXPECT_EQ(activePath(), path);
    EXPECT_EQ(lines().count(Connected), 2) << lines().join('\n').toStdString();
    expectThePollReachesTheDevice();
}

// The update stops at the loss of the plug-in it erased, and writes nothing through the new
// one; the poll then reads the new one.
TEST_F(WindowsReplugTest, AReplugHalfWayStopsTheUpdateAndThePollTakesUpTheNewPlugIn) {
    // Pulled out and plugged back in between two bursts, on the session's thread: the update
    // takes the notices up before its next burst.
    device->afterTransfers(transfersThroughBurst(10), [this] {
        bus.unplug(slot);
        slot = bus.plug(device);
        device->clearLog();
    });
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return lines().contains(Stopped); }))
        << lines().join('\n').toStdString();
    settle();
    switchPoll(false);

    EXPECT_TRUE(lines().contains(Stopped)) << lines().join('\n').toStdString();
    EXPECT_FALSE(lines().contains(Succeeded));
    const std::vector<std::uint8_t> commands = device->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), Cmd::WriteBlock), 0);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    expectThePollReachesTheDevice();
}

}  // namespace
}  // namespace virlok::test
