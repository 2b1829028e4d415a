// Runs inside the kernel lane's guest as an unprivileged user (guest-group): first with the
// Вирлок-18's node left root-only, then with the project's rule and a stand-in for logind's
// uaccess ACL installed. The same cases on the node of a uhid device and on that of a USB
// gadget; root serves the gadget (virlok-usb), as this user cannot make one.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <type_traits>

#include "kernel/uhid_fixture.h"
#include "kernel/usb_fixture.h"

namespace virlok::test {
namespace {

class UhidNode : public UhidFixture {
protected:
    static constexpr bool HasUsbParent = false;
    static std::string node() { return virlokNode(); }
};

// The gadget of the virlok-usb that guest-group started, told what to do through the pipe
// named by VIRLOK_USB_CONTROL. Each test starts with the gadget plugged in anew, so that its
// node is made under the rules in force now.
class UsbNode : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        const char* control = std::getenv("VIRLOK_USB_CONTROL");
        if (control == nullptr) {
            GTEST_SKIP() << "no virlok-usb to control (VIRLOK_USB_CONTROL)";
        }
        control_ = control;
        unplugAndWait();
        plugAndWait();
    }

    void plugAndWait() {
        tell("plug");
        ASSERT_TRUE(waitUntil([] { return !node().empty(); })) << "no node for the gadget";
    }

    void unplugAndWait() {
        tell("unplug");
        ASSERT_TRUE(waitUntil([] { return node().empty(); })) << "the gadget's node stays";
    }

    static constexpr bool HasUsbParent = true;
    static std::string node() { return usbNode(0); }

private:
    void tell(const std::string& command) const { std::ofstream(control_) << command << '\n'; }

    std::string control_;
};

template <class Node>
class KernelPermissions : public Node {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            GTEST_SKIP() << "runs as an unprivileged user only";
        }
        Node::SetUp();
    }
};

struct NodeNames {
    template <class Node>
    static std::string GetName(int) {
        return std::is_same_v<Node, UsbNode> ? "Usb" : "Uhid";
    }
};

using Nodes = ::testing::Types<UhidNode, UsbNode>;
TYPED_TEST_SUITE(KernelPermissions, Nodes, NodeNames);

TYPED_TEST(KernelPermissions, RootOnlyNodeGivesTheAccessLineOncePerPlugIn) {
    this->openRealForm();
    ASSERT_TRUE(this->waitUntil([&] { return this->accessLines() == 1; })) << this->devicesSeen();
    this->waitUntil([] { return false; }, 1500);  // three poll ticks
    EXPECT_EQ(this->accessLines(), 1);
    EXPECT_EQ(this->activeDevice(), nullptr);

    this->unplugAndWait();
    this->plugAndWait();
    ASSERT_TRUE(this->waitUntil([&] { return this->accessLines() == 2; })) << this->devicesSeen();
    this->waitUntil([] { return false; }, 1000);
    EXPECT_EQ(this->accessLines(), 2);
    EXPECT_EQ(this->lines().count(Connected), 0);
}

// The rule's first line matches a USB parent's vendor and product; a uhid device has none,
// and only the second line, on the HID device's modalias, tags its node.
TYPED_TEST(KernelPermissions, RuleTagsTheNodeForUaccessAndTheProgramOpensIt) {
    const std::string node = TypeParam::node();
    std::string info;
    ASSERT_TRUE(this->waitUntil([&] {
        info = this->udevInfo(node);
        return this->taggedForUaccess(info);
    })) << info;
    std::cout << "udevadm info of " << node << ":\n" << info;
    const std::string walk = this->udevInfo(node, "--attribute-walk");
    EXPECT_EQ(walk.find("ATTRS{idVendor}==\"ff4d\"") != std::string::npos, TypeParam::HasUsbParent)
        << walk;

    this->openRealForm();
    ASSERT_TRUE(this->waitUntil([&] { return this->activeDevice() != nullptr; }))
        << this->devicesSeen();
    ASSERT_TRUE(this->waitUntil([&] { return this->form->B1->isEnabled(); }));
    EXPECT_EQ(this->accessLines(), 0);
    EXPECT_EQ(this->lines(), QStringList{Connected});
}

}  // namespace
}  // namespace virlok::test
