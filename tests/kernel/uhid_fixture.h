#pragma once

#include <memory>
#include <string>

#include "kernel/kernel_fixture.h"
#include "sim/uhid/uhid_device.h"

namespace virlok::test {

// A keyboard and a Вирлок-18 on the kernel's HID stack, both plugged in, and the window on the
// real hidapi backend, opened when a test asks for it.
class UhidFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        keyboard = std::make_unique<UhidDevice>(keyboardIdentity(), nullptr);
        keyboard->plug();
        ASSERT_TRUE(waitUntil([] { return !nodeOf(KeyboardId).empty(); }))
            << "no hidraw node for the keyboard";
        model = std::make_shared<VirlokDevice>();
        device = std::make_unique<UhidDevice>(virlokIdentity(), model);
        plugAndWait();
    }

    void TearDown() override {
        KernelFixture::TearDown();
        device.reset();
        keyboard.reset();
    }

    // The hidraw node of the Вирлок-18, once the kernel and udev have made it; empty when
    // it does not come.
    std::string waitForNode() {
        std::string node;
        waitUntil([&] {
            node = virlokNode();
            return !node.empty();
        });
        return node;
    }

    void plugAndWait() {
        device->plug();
        ASSERT_FALSE(waitForNode().empty()) << "no hidraw node for the Вирлок-18";
    }

    void unplugAndWait() {
        device->unplug();
        ASSERT_TRUE(waitUntil([&] { return virlokNode().empty(); }));
    }

    static constexpr const char* VirlokId = ":0000FF4D:0000F520";
    static constexpr const char* KeyboardId = ":0000046D:0000C31C";

    static std::string virlokNode() { return nodeOf(VirlokId); }

    std::unique_ptr<UhidDevice> device;
    std::unique_ptr<UhidDevice> keyboard;
};

}  // namespace virlok::test
