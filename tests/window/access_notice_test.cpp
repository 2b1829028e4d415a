// The notice for a Вирлок-18 that the system refuses to open, or that another program holds:
// once per plug-in, whatever else comes and goes.

#include "engine/connection_texts.h"
#include "protocol/commands.h"
#include "support/form_fixture.h"

namespace virlok::test {
namespace {

constexpr std::uint16_t KeyboardVendor = 0x046D;
constexpr std::uint16_t KeyboardProduct = 0xC31C;
const QString Notice = AccessDeniedLine;

constexpr std::uint16_t V = VirlokVendorId;
constexpr std::uint16_t P = VirlokProductId;
constexpr auto Denied = OpenFailure::AccessDenied;

class AccessNoticeWindowTest : public FormFixture {
protected:
    // Refused before any scan can see it: once the window is there, from the session's thread,
    // where the scan that the plug-in asks for runs only after this.
    int plugRefused(std::uint16_t vendor, std::uint16_t product, OpenFailure failure) {
        const auto plug = [this, vendor, product, failure] {
            const int slot = plugPlain(vendor, product);
            bus.setOpenFailure(slot, failure);
            return slot;
        };
        if (!form) {
            return plug();
        }
        return onSession([&plug](SessionSide&) { return plug(); });
    }
};

// Refused access, and a device that another program (of any user) holds: each is told once
// per plug-in, and the device is left alone.
class RefusalNoticeTest : public AccessNoticeWindowTest,
                          public ::testing::WithParamInterface<OpenFailure> {
protected:
    QString noticeFor(int slot) const {
        return GetParam() == Denied ? Notice : busyLine("sim:" + QString::number(slot));
    }
};

TEST_P(RefusalNoticeTest, RefusedDeviceIsAnnouncedOncePerPlugIn) {
    const int refused = plugRefused(V, P, GetParam());
    openForm();
    EXPECT_EQ(lines(), QStringList{noticeFor(refused)});

    const int keyboard = plugPlain(KeyboardVendor, KeyboardProduct);
    settle();
    bus.unplug(keyboard);
    settle();
    EXPECT_EQ(lines(), QStringList{noticeFor(refused)});

    bus.unplug(refused);
    settle();
    const int again = plugRefused(V, P, GetParam());
    settle();
    EXPECT_EQ(lines(), (QStringList{noticeFor(refused), noticeFor(again)}));
    EXPECT_EQ(activeDevice(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalNoticeTest,
                         ::testing::Values(OpenFailure::AccessDenied, OpenFailure::Busy),
                         [](const ::testing::TestParamInfo<OpenFailure>& info) {
                             return std::string(info.param == Denied ? "AccessDenied" : "Busy");
                         });

TEST_F(AccessNoticeWindowTest, RefusedDeviceIsTakenUpOnceItMayBeOpened) {
    const int refused = plugRefused(V, P, Denied);
    openForm();
    // The device taken up below answers nothing: a poll tick would add read errors.
    switchPoll(false);
    const std::vector<HidDevice*> devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(onSession([&devices](SessionSide&) { return devices.front()->isCheckedOut(); }));

    bus.setOpenFailure(refused, OpenFailure::None);
    plugPlain(KeyboardVendor, KeyboardProduct);
    settle();
    EXPECT_EQ(lines(), (QStringList{Notice, QStringLiteral("Вирлок-18 подключен")}));
    EXPECT_NE(activeDevice(), nullptr);
}

TEST_F(AccessNoticeWindowTest, OtherRefusalsSayNothing) {
    plugRefused(V, P, OpenFailure::Other);
    plugRefused(KeyboardVendor, KeyboardProduct, Denied);
    openForm();
    EXPECT_TRUE(lines().isEmpty()) << lines().join(" | ").toStdString();
}

}  // namespace
}  // namespace virlok::test
