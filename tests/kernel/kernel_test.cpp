// Runs inside the kernel lane's guest: the real hidapi backend and the window code against
// the kernel's HID stack, with the Вирлок-18 model behind /dev/uhid.

#include <algorithm>
#include <iostream>
#include <numeric>

#include "engine/connection_tracker.h"
#include "image/firmware_image.h"
#include "kernel/uhid_fixture.h"
#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"

namespace virlok::test {
namespace {

using KernelEnumeration = UhidFixture;

// The fixture's SetUp has waited for both nodes before this body runs, so a single listing must
// already hold the keyboard and the Вирлок-18.
TEST_F(KernelEnumeration, ListsTheDeviceWithTheFeatureLengthOfItsDescriptorBesideAKeyboard) {
    auto backend = makeSystemHidBackend();
    const auto devices = backend->presentDevices();
    const auto virlok = std::find_if(devices.begin(), devices.end(), [](const HidDeviceInfo& d) {
        return d.vendorId == 0xFF4D && d.productId == 0xF520;
    });
    const auto keyboardEntry = std::find_if(
        devices.begin(), devices.end(),
        [](const HidDeviceInfo& d) { return d.vendorId == 0x046D && d.productId == 0xC31C; });
    ASSERT_NE(virlok, devices.end());
    ASSERT_NE(keyboardEntry, devices.end());
    // virlokNode() finds the node through sysfs by its HID_ID, so the path the backend reports is
    // checked against a second source.
    EXPECT_EQ(virlok->path, virlokNode());

    OpenFailure failure = OpenFailure::Other;
    auto connection = backend->open(*virlok, failure);
    ASSERT_NE(connection, nullptr);
    // The keyboard is the counter-check: a length fixed at 25 would pass here and fail on the
    // keyboard's handle below.
    EXPECT_EQ(connection->FeatureReportByteLength(), 25);
    auto keyboardConnection = backend->open(*keyboardEntry, failure);
    ASSERT_NE(keyboardConnection, nullptr);
    EXPECT_NE(keyboardConnection->FeatureReportByteLength(), 25);
}

// SetUp leaves the Вирлок-18 plugged in, so it is taken out first and the window opens with the
// keyboard alone.
TEST_F(KernelEnumeration, WindowTakesTheDeviceAndNotTheKeyboard) {
    unplugAndWait();
    openRealForm();
    // The condition can't come true, so this waits out the full 700 ms, time in which the window
    // could wrongly take the keyboard. The false result means nothing here.
    waitUntil([] { return false; }, 700);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(activeDevice(), nullptr);

    device->plug();
    ASSERT_TRUE(waitUntil([&] { return activeDevice() != nullptr; })) << devicesSeen();
    EXPECT_EQ(lines(), QStringList{Connected});
}

// Each test starts with its own transfer handle in `connection`, which holds the device's lock. A
// test that wants the window must open it through openRealFormInstead() or
// openRealFormWithoutPoll(), which drop the handle first; `connection` is null from then on.
class KernelExchange : public UhidFixture {
protected:
    void SetUp() override {
        // The base comes first: openOwnHandle() picks from the devices present and clears the
        // model's log, so both the device and the model must exist by then.
        UhidFixture::SetUp();
        openOwnHandle([](const HidDeviceInfo& info) { return isVirlok18(info); });
    }
};

// The lock on a real hidraw node: a second transfer handle is refused, a reader is not.
TEST_F(KernelExchange, SecondTransferHandleOfTheNodeIsBusyAndAReaderIsNot) {
    // Starts as None, so the Busy expected below can only have been set by the refused open.
    OpenFailure failure = OpenFailure::None;
    EXPECT_EQ(makeSystemHidBackend()->open(virlok, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::Busy);
    EXPECT_NE(backend->startReading(virlok, [](std::vector<std::uint8_t>) {}), nullptr);

    // Letting go of the first handle is all that changes between the two opens. `failure` still
    // holds Busy here, so the None expected below shows that a successful open resets it.
    connection.reset();
    EXPECT_NE(makeSystemHidBackend()->open(virlok, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::None);
}

TEST_F(KernelExchange, RequestsArriveByteExactWithReportIdZero) {
    Report request{};
    std::iota(request.begin() + 1, request.end(), std::uint8_t{0xA0});
    request[CommandByte] = Cmd::ReadParam;
    ASSERT_TRUE(connection->SetFeature(request.data(), request.size()).ok());
    ASSERT_EQ(model->requests().size(), 1u);
    EXPECT_EQ(model->requests().front(), request);

    Report answer{};
    answer.fill(0xEE);
    answer[ReportId] = 0;
    ASSERT_TRUE(connection->GetFeature(answer.data(), answer.size()).ok());
    const auto transfers = model->transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(answer, transfers.back().bytes);
    EXPECT_EQ(answer[ReportId], 0);
}

TEST_F(KernelExchange, WindowExchangeSendsItsBuffersAsTheyStand) {
    openRealFormWithoutPoll();
    // Opening the window has already caused traffic. With the poll off and the log cleared here,
    // the last request is the one made below.
    model->clearLog();
    model->setParamByte(0x1234, 0x5C);
    // Copies of the link's buffers, taken on the session's thread inside the exchange, so the test
    // compares them without touching the link from its own thread.
    struct Buffers {
        bool read;
        Report request;
        Report response;
    };
    const Buffers after = onLink([](DeviceLink& link) {
        link.RequestReport[Data(3)] = 0x77;  // a stale byte goes out as it is
        const bool read = link.ReadParamBytes(0x1234, 1);
        return Buffers{read, link.RequestReport, link.ResponseReport};
    });
    ASSERT_TRUE(after.read);
    ASSERT_FALSE(model->requests().empty());
    EXPECT_EQ(model->requests().back(), after.request);
    EXPECT_EQ(model->requests().back()[Data(3)], 0x77);
    EXPECT_EQ(after.response[1], 0x5C);
}

TEST_F(KernelExchange, ShortOrFailedAnswersAreFailuresNotSuccesses) {
    for (TransportAnswer answer : {TransportAnswer::Short, TransportAnswer::Error}) {
        device->setAnswer(answer);
        Report report{};
        EXPECT_TRUE(connection->GetFeature(report.data(), report.size()).failed())
            << static_cast<int>(answer);
    }
    device->setAnswer(TransportAnswer::Model);

    openRealFormWithoutPoll();
    device->setAnswer(TransportAnswer::Short);
    EXPECT_FALSE(
        onLink([](DeviceLink& link) { return link.ExchangeCommand(Cmd::ReadVersion, false); }));
    EXPECT_TRUE(lines().contains(QStringLiteral("Ошибка протокола 75")));
}

TEST_F(KernelExchange, UnansweredReadFailsWhenTheKernelGivesUp) {
    device->setAnswer(TransportAnswer::Silence);
    Report report{};
    EXPECT_TRUE(connection->GetFeature(report.data(), report.size()).failed());
}

using KernelHotPlug = UhidFixture;

TEST_F(KernelHotPlug, ReplugAtTheSameNodeIsANewDeviceWithItsSerialReadAgain) {
    openRealForm();
    ASSERT_TRUE(waitUntil([&] { return form->E1->text().size() == 24; }));
    const QString firstSerial = form->E1->text();
    const std::string firstNode = virlokNode();

    unplugAndWait();
    // unplugAndWait() watches sysfs, while the window hears of the removal by its own route, so it
    // needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return lines().contains(Disconnected); }));
    EXPECT_EQ(activeDevice(), nullptr);

    // The model outlives the unplug, so its serial can change in between. With the old serial, a
    // text left over in E1 would look the same as one read again.
    VirlokDevice::Serial serial{};
    serial.fill(0x42);
    model->setSerial(serial);
    device->plug();
    // A replug that landed on another node would not test the case of a reused path, so the test
    // ends here if the node differs.
    ASSERT_EQ(waitForNode(), firstNode);
    ASSERT_TRUE(waitUntil([&] {
        // The length is needed as well: an emptied field also differs from the first serial.
        return form->E1->text().size() == 24 && form->E1->text() != firstSerial;
    })) << devicesSeen();
    expectReplugLines();
}

using KernelUpdate = UhidFixture;

TEST_F(KernelUpdate, WholeImageReachesTheDeviceAndIsMarkedValid) {
    updateInTheWindow("uhid");
}

TEST_F(KernelUpdate, UnplugHalfwayStopsTheUpdateAndThePollResumesAfterTheReplug) {
    openAndWaitForThePoll();
    form->B1->click();
    ASSERT_TRUE(waitUntil([&] { return form->Pr1->value() >= 10 * 1792; }, 60000));
    unplugAndWait();
    // The update may stop on its own failed transfers before udev tells of the removal.
    ASSERT_TRUE(waitUntil([&] { return updateFinished() && activeDevice() == nullptr; }))
        << devicesSeen();
    std::cout << "lines after the unplug: " << lines().join(" | ").toStdString() << '\n';

    EXPECT_EQ(lines().count(UpdateStoppedLine), 1);
    EXPECT_FALSE(lines().contains(UpdateSucceededLine));
    EXPECT_EQ(model->paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_LT(blockRequests(*model).size(), 7168u);
    // A poll tick without the device.
    ASSERT_TRUE(waitUntil([&] { return !form->B1->isEnabled(); }));

    // Cleared while the device is out, so that what the poll then sends can only be for the
    // plug-in: the poll may read it before the wait for its node ends.
    model->clearLog();
    plugAndWait();
    ASSERT_TRUE(waitUntil([&] { return form->B1->isEnabled(); }));
    EXPECT_FALSE(model->requests().empty());
    EXPECT_EQ(model->paramByte(FirmwareMarkerAddress), MarkerErased);
}

// A second Вирлок-18 that the kernel brings in half-way is never written: the update keeps to
// the device it erased, and the newcomer is announced once the update has ended.
TEST_F(KernelUpdate, ASecondDevicePluggedInHalfwayIsLeftAloneUntilTheEnd) {
    openAndWaitForThePoll();
    form->B1->click();
    ASSERT_TRUE(waitUntil([&] { return form->Pr1->value() >= ImageSize / 2; }, 120000));
    // The same identity but a model of its own, so the commands each device receives are counted
    // apart.
    const auto secondModel = std::make_shared<VirlokDevice>();
    UhidDevice second(virlokIdentity(), secondModel);
    second.plug();
    ASSERT_TRUE(waitUntil([&] { return updateFinished(); }, 300000)) << devicesSeen();
    ASSERT_TRUE(waitUntil([&] {
        // The search starts at the success line, so it skips the Connected line from opening the
        // window. It gives -1, and the wait goes on, until a later one arrives.
        return lines().indexOf(Connected, lines().indexOf(UpdateSucceededLine)) > 0;
    })) << devicesSeen();

    EXPECT_EQ(blockRequests(*model).size(), 7168u);
    EXPECT_TRUE(holdsTheImage(*model));
    EXPECT_EQ(model->paramByte(FirmwareMarkerAddress), MarkerValid);
    const auto secondCommands = secondModel->commands();
    // Only commands that change the device are counted, as the poll may read from the newcomer
    // once the update has ended.
    for (const std::uint8_t command : {Cmd::EraseProgram, Cmd::WriteBlock, Cmd::WriteParam}) {
        EXPECT_EQ(std::count(secondCommands.begin(), secondCommands.end(), command), 0)
            << "command " << int{command};
    }
}

// The battery question holds the session's thread, where the udev monitor's notices are read:
// the answer is judged by the devices as the system lists them once it is given. Unplugged
// while the question is open, and another Вирлок-18 plugged in meanwhile, "yes" writes to
// neither.
TEST_F(KernelUpdate, ABatteryAnswerCountsOnlyForTheDeviceItWasAbout) {
    // Set before the window opens, so no reading of the battery can give another value.
    model->setBatteryRaw(0);
    openAndWaitForThePoll();
    const auto secondModel = std::make_shared<VirlokDevice>();
    UhidDevice second(virlokIdentity(), secondModel);
    answer = true;
    // Runs while the question is open. The order matters: both devices share one identity, so
    // waitForNode() can stand for the second only after the first one's node is gone. A failed
    // ASSERT here leaves the lambda, not the test.
    onQuestion = [&](const BoxRequest&) {
        unplugAndWait();
        second.plug();
        ASSERT_FALSE(waitForNode().empty()) << "no hidraw node for the second Вирлок-18";
    };
    form->B1->click();
    // The newcomer is taken up and read by the poll once the click has had its answer.
    ASSERT_TRUE(waitUntil(
        [&] {
            // One question, the removal told, the poll running and the newcomer asked something:
            // together they show that the click is over and the second device is in use, so the
            // absence of writes below means something.
            return questions.size() == 1 && lines().contains(Disconnected) &&
                   form->B1->isEnabled() && !secondModel->requests().empty();
        },
        60000))
        << devicesSeen();
    settle();

    EXPECT_FALSE(lines().contains(EraseSucceededLine)) << devicesSeen();
    for (const VirlokDevice* written : {model.get(), secondModel.get()}) {
        const auto commands = written->commands();
        for (const std::uint8_t command :
             {Cmd::PrepareUpdate, Cmd::EraseProgram, Cmd::WriteBlock, Cmd::WriteParam}) {
            EXPECT_EQ(std::count(commands.begin(), commands.end(), command), 0)
                << "command " << int{command};
        }
    }
}

}  // namespace
}  // namespace virlok::test
