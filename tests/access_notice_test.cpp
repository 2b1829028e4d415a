// The notice for a Вирлок-18 that the system refuses to open: once per plug-in, whatever else
// comes and goes.

#include "device/commands.h"
#include "device/connection_texts.h"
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
    // Returns the bus slot so that a test can later unplug the device or lift its refusal. The
    // slot is known only after the plug-in, so the failure is set second, before openForm() or
    // settle() lets the form look.
    int plugRefused(std::uint16_t vendor, std::uint16_t product, OpenFailure failure) {
        const int slot = plugPlain(vendor, product);
        bus.setOpenFailure(slot, failure);
        return slot;
    }
};

TEST_F(AccessNoticeWindowTest, RefusedDeviceIsAnnouncedOncePerPlugIn) {
    const int refused = plugRefused(V, P, Denied);
    openForm();
    EXPECT_EQ(lines(), QStringList{Notice});

    const int keyboard = plugPlain(KeyboardVendor, KeyboardProduct);
    settle();
    bus.unplug(keyboard);
    settle();
    // Still one line: the keyboard's coming and going is a change on the bus, but the refused
    // device has stayed in its slot since the first notice.
    EXPECT_EQ(lines(), QStringList{Notice});

    bus.unplug(refused);
    settle();
    plugRefused(V, P, Denied);
    settle();
    EXPECT_EQ(lines(), (QStringList{Notice, Notice}));
    EXPECT_EQ(form->Link.ActiveDevice, nullptr);
}

TEST_F(AccessNoticeWindowTest, RefusedDeviceIsTakenUpOnceItMayBeOpened) {
    const int refused = plugRefused(V, P, Denied);
    openForm();
    ASSERT_EQ(form->HID->devices().size(), 1u);
    EXPECT_FALSE(form->HID->devices().front()->isCheckedOut());

    bus.setOpenFailure(refused, OpenFailure::None);
    // The keyboard gives the form a bus change to react to; lifting the refusal is no plug-in by
    // itself.
    plugPlain(KeyboardVendor, KeyboardProduct);
    settle();
    EXPECT_EQ(lines(), (QStringList{Notice, QStringLiteral("Вирлок-18 подключен")}));
    EXPECT_NE(form->Link.ActiveDevice, nullptr);
}

TEST_F(AccessNoticeWindowTest, OtherRefusalsSayNothing) {
    // Two near misses: the right device with another failure, and the right failure on another
    // device.
    plugRefused(V, P, OpenFailure::Other);
    plugRefused(KeyboardVendor, KeyboardProduct, Denied);
    openForm();
    EXPECT_TRUE(lines().isEmpty()) << lines().join(" | ").toStdString();
}

}  // namespace
}  // namespace virlok::test
