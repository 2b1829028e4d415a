// Runs inside the kernel lane's guest: the real hidapi backend, the window and the command line
// against a Вирлок-18 that the kernel sees as a USB device (a FunctionFS gadget on dummy_hcd),
// driven by usbhid over USB control transfers.
#include <hidapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <tuple>

#include "kernel/usb_fixture.h"
#include "support/outcome_print.h"
#include "support/quiet_command_line.h"
#include "support/transfer_result_print.h"

namespace virlok::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using UsbEnumeration = UsbFixture;

TEST_F(UsbEnumeration, HidapiListsTheGadgetOnTheUsbBusWithItsStringsAndFeatureLength) {
    const std::string node = usbNode(0);
    const std::unique_ptr<hid_device_info, decltype(&hid_free_enumeration)> list(
        hid_enumerate(0xFF4D, 0xF520), &hid_free_enumeration);
    const hid_device_info* entry = list.get();
    while (entry != nullptr && node != entry->path) {
        entry = entry->next;
    }
    ASSERT_NE(entry, nullptr) << node;
    EXPECT_EQ(entry->bus_type, HID_API_BUS_USB);
    const auto text = [](const wchar_t* value) { return std::wstring(value ? value : L""); };
    EXPECT_EQ(text(entry->manufacturer_string), L"Virlok");
    EXPECT_EQ(text(entry->product_string), L"Virlok-18");
    EXPECT_EQ(text(entry->serial_number), L"VIRLOK-0001");
    EXPECT_EQ(entry->interface_number, 0);

    auto backend = makeSystemHidBackend();
    const auto devices = backend->presentDevices();
    const auto virlok = std::find_if(devices.begin(), devices.end(),
                                     [&](const HidDeviceInfo& d) { return d.path == node; });
    ASSERT_NE(virlok, devices.end());
    EXPECT_EQ(virlok->vendorId, 0xFF4D);
    EXPECT_EQ(virlok->productId, 0xF520);
    OpenFailure failure = OpenFailure::Other;
    auto connection = backend->open(*virlok, failure);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->FeatureReportByteLength(), 25);
}

// The guest applies the project's rule as installed (guest-init).
TEST_F(UsbEnumeration, UdevShowsTheUsbParentAndTheRulesUaccessTag) {
    const std::string node = usbNode(0);
    const std::string walk = udevInfo(node, "--attribute-walk");
    for (const char* line : {"DRIVERS==\"usbhid\"", "ATTRS{idVendor}==\"ff4d\"",
                             "ATTRS{idProduct}==\"f520\"", "/dummy_hcd.0/usb"}) {
        EXPECT_NE(walk.find(line), std::string::npos) << line << " not in:\n" << walk;
    }
    std::string info;
    EXPECT_TRUE(waitUntil([&] {
        info = udevInfo(node);
        return taggedForUaccess(info);
    })) << info;
}

TEST_F(UsbEnumeration, WindowTakesTheDeviceWhenItArrivesAndReadsItsSerial) {
    unplugAndWait();
    openRealForm();
    device->plug();
    ASSERT_TRUE(waitUntil([&] { return activeDevice() != nullptr; })) << devicesSeen();
    ASSERT_TRUE(waitUntil([&] { return form->E1->text().size() == 24; }));
    EXPECT_EQ(lines(), QStringList{Connected});
}

class UsbExchange : public UsbFixture {
protected:
    void SetUp() override {
        UsbFixture::SetUp();
        openOwnHandle([](const HidDeviceInfo& info) { return info.path == usbNode(0); });
    }

    bool exchangeOnce() {
        Report request{};
        request[CommandByte] = Cmd::ReadVersion;
        Report answer{};
        return connection->SetFeature(request.data(), request.size()).ok() &&
               connection->GetFeature(answer.data(), answer.size()).ok();
    }
};

TEST_F(UsbExchange, RequestsAndAnswersCrossByteExactWithReportIdZero) {
    constexpr int Pairs = 300;
    const auto start = Clock::now();
    for (int pair = 0; pair < Pairs; ++pair) {
        Report request{};
        for (std::size_t index = 1; index < request.size(); ++index) {
            request[index] = static_cast<std::uint8_t>(pair * 7 + index);
        }
        request[CommandByte] = Cmd::ReadParam;
        ASSERT_TRUE(connection->SetFeature(request.data(), request.size()).ok()) << pair;
        Report answer{};
        answer.fill(0xEE);
        answer[ReportId] = 0;
        ASSERT_TRUE(connection->GetFeature(answer.data(), answer.size()).ok()) << pair;
        // The gadget hands a request to the model after its data stage, which ends the host's
        // transfer: only the read that follows is sure to find it there.
        const auto transfers = model->transfers();
        ASSERT_GE(transfers.size(), 2u) << pair;
        EXPECT_EQ(transfers[transfers.size() - 2].bytes, request) << pair;
        EXPECT_EQ(answer, transfers.back().bytes) << pair;
        EXPECT_EQ(answer[ReportId], 0);
    }
    std::printf("%d pairs of feature transfers over USB, %.2f ms a pair\n", Pairs,
                secondsSince(start) * 1000 / Pairs);
}

// Each transfer that meets the fault fails for usbhid's reason, hands the model nothing in a
// set's case, and the next exchange goes through again.
TEST_F(UsbExchange, StalledUnansweredAndFailedTransfersFailAndTheDeviceAnswersAfterwards) {
    const TransferResult stalled{TransferError::Stalled, EPIPE};
    const TransferResult unanswered{TransferError::TimedOut, ETIMEDOUT, 5};
    struct Case {
        const char* name;
        TransferKind kind;
        TransportAnswer answer;
        TransferResult reason;
    };
    const Case cases[] = {
        {"stalled GET_REPORT", TransferKind::Get, TransportAnswer::Error, stalled},
        {"unanswered GET_REPORT", TransferKind::Get, TransportAnswer::Silence, unanswered},
        {"short GET_REPORT", TransferKind::Get, TransportAnswer::Short, {TransferError::Short}},
        {"stalled SET_REPORT", TransferKind::Set, TransportAnswer::Error, stalled},
        {"unanswered SET_REPORT", TransferKind::Set, TransportAnswer::Silence, unanswered},
    };
    for (const Case& c : cases) {
        Report report{};
        report[CommandByte] = Cmd::ReadVersion;
        if (c.kind == TransferKind::Get) {
            ASSERT_TRUE(connection->SetFeature(report.data(), report.size()).ok()) << c.name;
        }
        model->clearLog();
        device->answerAt(device->transfers(), c.answer);
        const auto start = Clock::now();
        const TransferResult done = c.kind == TransferKind::Get
                                        ? connection->GetFeature(report.data(), report.size())
                                        : connection->SetFeature(report.data(), report.size());
        std::printf("%s: failed after %.3f s: %s\n", c.name, secondsSince(start),
                    transferFailureText(done).c_str());
        EXPECT_EQ(done, c.reason) << c.name;
        if (c.kind == TransferKind::Set) {
            EXPECT_TRUE(model->requests().empty()) << c.name;
        }
        EXPECT_TRUE(exchangeOnce()) << "after the " << c.name;
    }
}

TEST_F(UsbExchange, WindowExchangeFailsOnAStalledReadOrSend) {
    openRealFormWithoutPoll();
    const auto readVersion = [](DeviceLink& link) {
        return link.ExchangeCommand(Cmd::ReadVersion, false);
    };
    device->setAnswer(TransferKind::Get, TransportAnswer::Error);
    EXPECT_FALSE(onLink(readVersion));
    EXPECT_TRUE(lines().contains(QStringLiteral("Ошибка протокола %1").arg(Cmd::ReadVersion)))
        << lines().join(" | ").toStdString();
    EXPECT_EQ(onLink([](DeviceLink& link) { return link.lastTransfer(); }),
              (TransferResult{TransferError::Stalled, EPIPE}));

    device->setAnswer(TransportAnswer::Model);
    ASSERT_TRUE(onLink(readVersion));
    // A verified write whose request never gets through: the device's kept answer does not
    // echo it.
    device->setAnswer(TransferKind::Set, TransportAnswer::Error);
    boxes.clear();
    const auto [written, delivered, why] = onLink([](DeviceLink& link) {
        std::fill(link.RequestReport.begin() + DataStart,
                  link.RequestReport.begin() + DataStart + DataSize, std::uint8_t{0x5A});
        const bool done = link.ExchangeCommand(Cmd::WriteBlock, true);
        return std::tuple{done, link.RequestDelivered, link.requestTransfer()};
    });
    EXPECT_FALSE(written);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(why, (TransferResult{TransferError::Stalled, EPIPE}));
    EXPECT_FALSE(boxes.empty());
}

// How long the window's event loop stands still while the device leaves the poll's reads
// unanswered: the window's thread makes no transfer, so only what the machine's load costs it.
// A loop held by a transfer would stand still for the kernel's 5 s a read.
TEST_F(UsbExchange, WindowEventLoopRunsOnWhileTheDeviceDoesNotAnswer) {
    constexpr qint64 TargetMs = 100;
    constexpr qint64 LimitMs = 1000;
    openRealFormInstead();
    ASSERT_TRUE(waitUntil([&] { return form->B1->isEnabled(); }));
    const StandStill standStill;
    const QString failed = QStringLiteral("Ошибка протокола");
    device->setAnswer(TransferKind::Get, TransportAnswer::Silence);
    const bool failedLine = waitUntil(
        [&] {
            const QStringList shown = lines();
            return std::any_of(shown.begin(), shown.end(),
                               [&](const QString& line) { return line.startsWith(failed); });
        },
        60000);
    device->setAnswer(TransportAnswer::Model);
    const qint64 longestGapMs = standStill.longestMs();
    std::printf(
        "the window's event loop stood still for up to %lld ms while the device left its reads "
        "unanswered (target <= %lld ms)\n",
        static_cast<long long>(longestGapMs), static_cast<long long>(TargetMs));
    EXPECT_TRUE(failedLine) << lines().join(" | ").toStdString();
    EXPECT_LE(longestGapMs, LimitMs) << "the event loop waited for a transfer";
    EXPECT_FALSE(lines().contains(UpdateSucceededLine));
    // A read sent before the device answered again still waits for the kernel to give up:
    // waited for here, so that the window's end finds the session's thread free.
    onSession([](SessionSide&) {});
}

// Closing the window while the session waits for a read the device never answers: the window
// goes at once, and its session's thread is left to the read. The lane's process then ends
// without waiting for it (EndAtOnceAfterASessionLeftBehind).
TEST_F(UsbExchange, ClosingTheWindowWhileAReadHangsReturnsAtOnce) {
    ASSERT_FALSE(SessionThread::anyAbandoned()) << "an earlier test left a session behind";
    openRealFormInstead();
    ASSERT_TRUE(waitUntil([&] { return form->B1->isEnabled(); }));
    const long before = device->transfers();
    device->setAnswer(TransferKind::Get, TransportAnswer::Silence);
    // A poll tick's read has reached the gadget once no transfer has followed the tick's
    // first one for a second: the tick's set is answered at once, and it waits for nothing
    // but the read.
    long seen = before;
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            const long now = device->transfers();
            if (now != seen) {
                seen = now;
                still.restart();
            }
            return seen > before && still.elapsed() >= 1000;
        },
        EventLimitMs));

    const auto start = Clock::now();
    form->close();
    form.reset();
    const double closedAfter = secondsSince(start);
    std::printf("the window closed after %.3f s while a read hung\n", closedAfter);
    EXPECT_LT(closedAfter, 1.0);
    EXPECT_TRUE(SessionThread::anyAbandoned());
    device->setAnswer(TransportAnswer::Model);
}

using UsbHotPlug = UsbFixture;

TEST_F(UsbHotPlug, SoftDisconnectAndReconnectWithTheWindowOpen) {
    openRealForm();
    ASSERT_TRUE(waitUntil([&] { return form->E1->text().size() == 24; }));
    const QString firstSerial = form->E1->text();

    unplugAndWait();
    ASSERT_TRUE(waitUntil([&] { return lines().contains(Disconnected); })) << devicesSeen();
    EXPECT_EQ(activeDevice(), nullptr);

    VirlokDevice::Serial serial{};
    serial.fill(0x42);
    model->setSerial(serial);
    plugAndWait();
    ASSERT_TRUE(waitUntil([&] {
        return form->E1->text().size() == 24 && form->E1->text() != firstSerial;
    })) << devicesSeen();
    expectReplugLines();
}

// The cable pulled in the middle of a poll's transfer, plugged in again a second later.
TEST_F(UsbHotPlug, DisconnectAtAChosenTransferAndReconnect) {
    openRealForm();
    ASSERT_TRUE(waitUntil([&] { return form->E1->text().size() == 24; }));
    const QString firstSerial = form->E1->text();
    VirlokDevice::Serial serial{};
    serial.fill(0x24);
    model->setSerial(serial);

    device->disconnectAt(device->transfers() + 3, std::chrono::milliseconds(1000));
    ASSERT_TRUE(waitUntil([&] { return lines().contains(Disconnected); })) << devicesSeen();
    ASSERT_TRUE(waitUntil([&] {
        return activeDevice() != nullptr && form->E1->text().size() == 24 &&
               form->E1->text() != firstSerial;
    })) << devicesSeen();
    std::cout << "lines: " << lines().join(" | ").toStdString() << '\n';
    EXPECT_EQ(lines().count(Disconnected), 1);
    EXPECT_EQ(lines().count(Connected), 2);
    EXPECT_EQ(lines().last(), Connected);
}

using UsbUpdate = UsbFixture;

TEST_F(UsbUpdate, WholeImageReachesTheDeviceAndIsMarkedValid) {
    updateInTheWindow("USB");
}

TEST_F(UsbUpdate, DisconnectHalfwayStopsTheUpdateAndThePollResumesAfterTheReconnect) {
    openAndWaitForThePoll();
    form->B1->click();
    // About half of the image's two transfers a block.
    device->disconnectAt(device->transfers() + 7168, std::chrono::milliseconds(2000));
    ASSERT_TRUE(waitUntil([&] { return updateFinished(); }, 300000)) << devicesSeen();
    ASSERT_TRUE(waitUntil([&] { return lines().contains(Disconnected); })) << devicesSeen();
    ASSERT_TRUE(waitUntil([&] { return form->B1->isEnabled(); })) << devicesSeen();
    std::cout << "lines: " << lines().join(" | ").toStdString() << '\n';

    EXPECT_EQ(lines().count(UpdateStoppedLine), 1);
    EXPECT_FALSE(lines().contains(UpdateSucceededLine));
    EXPECT_EQ(lines().last(), Connected);
    EXPECT_EQ(model->paramByte(FirmwareMarkerAddress), MarkerErased);
    const auto blocks = blockRequests(*model).size();
    EXPECT_GT(blocks, 0u);
    EXPECT_LT(blocks, 7168u);
}

// `update --all` on four gadgets, each on a controller of its own: every device gets every
// block once, from its own thread only, and is marked valid.
TEST_F(UsbUpdate, UpdateAllWritesFourGadgetsEachWhole) {
    std::vector<std::shared_ptr<VirlokDevice>> models{model};
    const std::vector<Gadget> more = threeMoreGadgets();
    for (const Gadget& gadget : more) {
        models.push_back(gadget.model);
        gadget.device->plug();
    }
    for (int controller = 0; controller < 4; ++controller) {
        ASSERT_FALSE(waitForNode(controller).empty()) << controllerName(controller);
    }
    for (const auto& each : models) {
        each->clearLog();
    }

    QuietCommandLine commandLine([] { return makeSystemHidBackend(); });
    const std::string image = testImagePath();
    const auto start = Clock::now();
    const ExitCode code =
        commandLine.run({"update", "--all", "--yes", "--allow-unsigned", "--image", image});
    std::printf("update --all on four USB gadgets: %.1f s\n", secondsSince(start));
    ASSERT_EQ(code, ExitCode::Success) << commandLine.printed();

    for (std::size_t index = 0; index < models.size(); ++index) {
        const auto blocks = blockRequests(*models[index]);
        // A block's address bytes, Arg1 to Arg3.
        using Address = std::array<std::uint8_t, Arg4 - Arg1>;
        std::set<Address> distinct;
        for (const Report& block : blocks) {
            Address address{};
            std::copy(block.begin() + Arg1, block.begin() + Arg4, address.begin());
            distinct.insert(address);
        }
        EXPECT_EQ(blocks.size(), 7168u) << index;
        EXPECT_EQ(distinct.size(), 7168u) << "blocks written more than once on " << index;
        EXPECT_TRUE(holdsTheImage(*models[index])) << index;
        EXPECT_EQ(models[index]->paramByte(FirmwareMarkerAddress), MarkerValid) << index;
    }
}

}  // namespace
}  // namespace virlok::test
