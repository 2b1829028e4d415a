#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "sim/usb/usb_device.h"

namespace virlok::test {

// The hidraw node under the USB device controller dummy_udc.<index> (its host side is
// dummy_hcd.<index>); empty while there is none.
inline std::string usbNode(int controller) {
    const std::string host = "/dummy_hcd." + std::to_string(controller) + "/";
    return nodeWhere([&](const std::filesystem::path& entry) {
        std::error_code error;
        return std::filesystem::canonical(entry, error).string().find(host) != std::string::npos;
    });
}

inline std::string controllerName(int controller) {
    return "dummy_udc." + std::to_string(controller);
}

// A Вирлок-18 as a USB gadget on the first dummy controller, plugged in and enumerated by the
// host, and the window on the real hidapi backend, opened when a test asks for it.
class UsbFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        model = std::make_shared<VirlokDevice>();
        device = std::make_unique<UsbDevice>("virlok0", virlokUsbIdentity(UsbSerial), model,
                                             controllerName(0));
        plugAndWait();
    }

    void TearDown() override {
        KernelFixture::TearDown();
        device.reset();
    }

    // Enumeration under emulation takes a while: the hub's debounce, the descriptors, usbhid.
    static std::string waitForNode(int controller = 0) {
        std::string node;
        waitUntil(
            [&] {
                node = usbNode(controller);
                return !node.empty();
            },
            EnumerationLimitMs);
        return node;
    }

    void plugAndWait() {
        device->plug();
        ASSERT_FALSE(waitForNode().empty()) << "no hidraw node for the USB Вирлок-18";
    }

    void unplugAndWait() {
        device->unplug();
        ASSERT_TRUE(waitUntil([] { return usbNode(0).empty(); }, EnumerationLimitMs));
    }

    // A gadget beside the fixture's, with a model of its own.
    struct Gadget {
        std::shared_ptr<VirlokDevice> model;
        std::unique_ptr<UsbDevice> device;
    };
    // Three more gadgets, on controllers 1 to 3, each model's serial number filled with its
    // controller's number; not plugged in yet.
    static std::vector<Gadget> threeMoreGadgets() {
        std::vector<Gadget> gadgets;
        for (int controller = 1; controller < 4; ++controller) {
            auto model = std::make_shared<VirlokDevice>();
            VirlokDevice::Serial serial{};
            serial.fill(static_cast<std::uint8_t>(controller));
            model->setSerial(serial);
            auto device = std::make_unique<UsbDevice>(
                "virlok" + std::to_string(controller),
                virlokUsbIdentity("VIRLOK-000" + std::to_string(controller + 1)), model,
                controllerName(controller));
            gadgets.push_back({std::move(model), std::move(device)});
        }
        return gadgets;
    }

    static constexpr int EnumerationLimitMs = EventLimitMs;
    static constexpr const char* UsbSerial = "VIRLOK-0001";

    std::unique_ptr<UsbDevice> device;
};

}  // namespace virlok::test
