#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/hid/hid_controller.h"
#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "platform/unique_fd.h"
#include "support/hidapi_standin/standin.h"
#include "support/transfer_result_print.h"

namespace virlok {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Vendor collection with one 24-byte feature report and no report ID.
const Bytes EchoDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                              0x00, 0x75, 0x08, 0x95, 0x18, 0x09, 0x02, 0xB1, 0x02, 0xC0};
// A keyboard's: modifier bits and six key codes in, no feature report.
const Bytes KeyboardDescriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19,
                                  0xE0, 0x29, 0xE7, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
                                  0x75, 0x08, 0x95, 0x06, 0x81, 0x00, 0xC0};

// Whether `condition` comes true; the limit is far beyond what a loaded machine or a sanitizer
// build stretches a reader thread's work to, so that only a hang runs into it.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<standin::HandleRecord> handleRecord(int id) {
    for (const auto& record : standin::handles()) {
        if (record.id == id) {
            return record;
        }
    }
    return std::nullopt;
}

// Reports handed over by a reader, from whichever thread it runs on.
class ReportSink {
public:
    InputReportHandler handler() {
        return [this](Bytes report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(report));
            threads_.push_back(std::this_thread::get_id());
        };
    }
    std::vector<Bytes> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<Bytes> reports_;
    std::vector<std::thread::id> threads_;
};

// A fake /dev and /sys in a temp dir, the stand-in serving an echo device and a keyboard.
class HidapiBackendTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "virlok-hidapi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "dev");
        standin::reset();
        echo_ = addDevice("hidraw3", 0xFF4D, 0xF520, L"Вирлок-18", true, EchoDescriptor);
        keyboard_ =
            addDevice("hidraw1", 0x046D, 0xC31C, L"USB Keyboard", false, KeyboardDescriptor);
        backend_ = makeHidapiBackend({root_ / "sys", false});
    }

    void TearDown() override {
        backend_.reset();
        fs::remove_all(root_);
    }

    HidDeviceInfo addDevice(const std::string& node, std::uint16_t vendor, std::uint16_t product,
                            const std::wstring& name, bool echo, const Bytes& descriptor) {
        const fs::path path = root_ / "dev" / node;
        std::ofstream(path).close();
        const fs::path sysfs = root_ / "sys" / "class" / "hidraw" / node / "device";
        fs::create_directories(sysfs);
        std::ofstream(sysfs / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()),
                   static_cast<std::streamsize>(descriptor.size()));
        // Two collections: hidraw lists the node twice.
        standin::plug({path.string(), vendor, product, name, 2, echo});
        return {path.string(), vendor, product, {}, {}};
    }

    // As sysfs shows a USB device: the hidraw node's HID device sits on an interface that
    // usbhid drives.
    HidDeviceInfo addUsbhidDevice(const std::string& node) {
        const fs::path interface = root_ / "sys" / "devices" / "usb1" / "1-1" / "1-1:1.0";
        const fs::path hid = interface / "0003:FF4D:F520.0001";
        fs::create_directories(hid);
        fs::create_symlink("../../../../bus/usb/drivers/usbhid", interface / "driver");
        std::ofstream(hid / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(EchoDescriptor.data()),
                   static_cast<std::streamsize>(EchoDescriptor.size()));
        const fs::path classNode = root_ / "sys" / "class" / "hidraw" / node;
        fs::create_directories(classNode);
        fs::create_directory_symlink(hid, classNode / "device");
        const fs::path path = root_ / "dev" / node;
        std::ofstream(path).close();
        standin::plug({path.string(), 0xFF4D, 0xF520, L"Вирлок-18", 1, true});
        return {path.string(), 0xFF4D, 0xF520, {}, {}};
    }

    std::unique_ptr<FeatureDevice> openOrFail(const HidDeviceInfo& device) {
        OpenFailure failure = OpenFailure::Other;
        auto connection = backend_->open(device, failure);
        EXPECT_EQ(failure, OpenFailure::None);
        return connection;
    }

    fs::path root_;
    HidDeviceInfo echo_;
    HidDeviceInfo keyboard_;
    std::unique_ptr<HidBackend> backend_;
};

TEST_F(HidapiBackendTest, ListsEachNodeOnceInTheSystemsOrder) {
    const std::vector<HidDeviceInfo> present = backend_->presentDevices();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].path, echo_.path);
    EXPECT_EQ(present[0].vendorId, 0xFF4D);
    EXPECT_EQ(present[0].productId, 0xF520);
    EXPECT_EQ(present[0].productName, "Вирлок-18");
    EXPECT_EQ(present[1].path, keyboard_.path);
    EXPECT_EQ(present[1].vendorId, 0x046D);
    EXPECT_EQ(present[1].productName, "USB Keyboard");

    standin::vanish(echo_.path);
    ASSERT_EQ(backend_->presentDevices().size(), 1u);
    EXPECT_EQ(backend_->presentDevices()[0].path, keyboard_.path);
}

TEST_F(HidapiBackendTest, FeatureLengthComesFromTheDescriptorInSysfs) {
    const HidDeviceInfo undescribed =
        addDevice("hidraw7", 0x1234, 0x5678, L"", true, EchoDescriptor);
    fs::remove(root_ / "sys" / "class" / "hidraw" / "hidraw7" / "device" / "report_descriptor");

    EXPECT_EQ(openOrFail(echo_)->FeatureReportByteLength(), 25);
    EXPECT_EQ(openOrFail(keyboard_)->FeatureReportByteLength(), 0);
    EXPECT_EQ(openOrFail(undescribed)->FeatureReportByteLength(), 0);
}

TEST_F(HidapiBackendTest, TransfersPassReportIdAndLengthThrough) {
    auto connection = openOrFail(echo_);
    Bytes request(25);
    for (std::size_t index = 1; index < request.size(); ++index) {
        request[index] = static_cast<std::uint8_t>(0xA0 + index);
    }
    ASSERT_TRUE(connection->SetFeature(request.data(), request.size()).ok());
    Bytes answer(25, 0xEE);
    answer[0] = 0;
    ASSERT_TRUE(connection->GetFeature(answer.data(), answer.size()).ok());
    EXPECT_EQ(answer, request);

    Bytes numbered(9, 0x11);
    numbered[0] = 5;
    connection->SetFeature(numbered.data(), numbered.size());

    const auto calls = standin::featureCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].set);
    EXPECT_EQ(calls[0].length, 25u);
    EXPECT_EQ(calls[0].data, request);
    EXPECT_FALSE(calls[1].set);
    EXPECT_EQ(calls[1].length, 25u);
    EXPECT_EQ(calls[1].reportId, 0);
    EXPECT_EQ(calls[2].length, 9u);
    EXPECT_EQ(calls[2].data, numbered);
}

// The stand-in writes as much as it is told to; the backend must tell it the caller's length.
TEST_F(HidapiBackendTest, GetWritesOnlyWithinTheCallersLength) {
    auto connection = openOrFail(echo_);
    Bytes request(25, 0x5A);
    request[0] = 0;
    ASSERT_TRUE(connection->SetFeature(request.data(), request.size()).ok());

    constexpr std::size_t Asked = 10;
    Bytes buffer(Asked + 16, 0xEE);
    buffer[0] = 0;
    ASSERT_TRUE(connection->GetFeature(buffer.data(), Asked).ok());
    EXPECT_EQ(standin::featureCalls().back().length, Asked);
    EXPECT_TRUE(std::all_of(buffer.begin() + 1, buffer.begin() + Asked,
                            [](std::uint8_t value) { return value == 0x5A; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + Asked, buffer.end(),
                            [](std::uint8_t value) { return value == 0xEE; }));
}

// The status is the answer's last byte: an answer cut short has none and must not pass, nor
// leave anything stale behind it.
TEST_F(HidapiBackendTest, ShortAnswerFailsAndLeavesNothingStaleBehindIt) {
    auto connection = openOrFail(echo_);
    Bytes request(25, 0x5A);
    request[0] = 0;
    ASSERT_TRUE(connection->SetFeature(request.data(), request.size()).ok());
    standin::setTransferMode(echo_.path, standin::TransferMode::Short);

    Bytes answer(25, 0xEE);
    answer[0] = 0;
    EXPECT_TRUE(connection->GetFeature(answer.data(), answer.size()).failed());
    Bytes expected(25, 0);
    std::fill(expected.begin() + 1, expected.begin() + standin::ShortAnswerSize, 0x5A);
    EXPECT_EQ(answer, expected);
}

// hidraw hands on the transport's errno; the backend says what it means for the device.
TEST_F(HidapiBackendTest, FailedTransfersSayWhyFromTheirErrno) {
    struct Case {
        int error;
        TransferError expected;
        // The device leaves the system before its transfer fails.
        bool removed = false;
    };
    const Case cases[] = {
        {ENODEV, TransferError::Gone},
        {ESHUTDOWN, TransferError::Gone},
        {ENOENT, TransferError::Gone},
        {ENXIO, TransferError::Gone},
        {ETIMEDOUT, TransferError::TimedOut},
        {EPIPE, TransferError::Stalled},
        {EACCES, TransferError::AccessDenied},
        {EPERM, TransferError::AccessDenied},
        {EIO, TransferError::Other},
        {EPROTO, TransferError::Other},
        {EIO, TransferError::Gone, true},
        {EPROTO, TransferError::Gone, true},
        {ETIMEDOUT, TransferError::TimedOut, true},
    };
    int node = 10;
    for (const Case& c : cases) {
        const std::string name = "hidraw" + std::to_string(node++);
        const HidDeviceInfo device = addDevice(name, 0xFF4D, 0xF520, L"", true, EchoDescriptor);
        auto connection = openOrFail(device);
        standin::failTransfers(device.path, c.error);
        if (c.removed) {
            fs::remove_all(root_ / "sys" / "class" / "hidraw" / name);
        }
        Bytes report(25, 0);
        const TransferResult expected{c.expected, c.error};
        const std::string trace = std::to_string(c.error) + (c.removed ? " removed" : "");
        EXPECT_EQ(connection->SetFeature(report.data(), report.size()), expected) << trace;
        EXPECT_EQ(connection->GetFeature(report.data(), report.size()), expected) << trace;
    }
}

TEST_F(HidapiBackendTest, FailedTransfersSayWhy) {
    using standin::TransferMode;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        TransferResult set;
        TransferResult get;
    };
    const Case cases[] = {
        {"cut short",
         [](auto& path) { standin::setTransferMode(path, TransferMode::Short); },
         {TransferError::Short},
         {TransferError::Short}},
        {"device vanished",
         [](auto& path) { standin::vanish(path); },
         {TransferError::Gone, ENODEV},
         {TransferError::Gone, ENODEV}},
    };
    int node = 30;
    for (const Case& c : cases) {
        const HidDeviceInfo device =
            addDevice("hidraw" + std::to_string(node++), 0xFF4D, 0xF520, L"", true, EchoDescriptor);
        auto connection = openOrFail(device);
        c.arrange(device.path);
        Bytes report(25, 0);
        EXPECT_EQ(connection->SetFeature(report.data(), report.size()), c.set) << c.name;
        EXPECT_EQ(connection->GetFeature(report.data(), report.size()), c.get) << c.name;
    }
    auto keyboard = openOrFail(keyboard_);
    Bytes report(25, 0);
    const TransferResult stalled{TransferError::Stalled, EPIPE};
    EXPECT_EQ(keyboard->SetFeature(report.data(), report.size()), stalled);
    EXPECT_EQ(keyboard->GetFeature(report.data(), report.size()), stalled);
}

// Only usbhid's timeout has a length we know: its control transfers give up after 5 s.
TEST_F(HidapiBackendTest, OnlyUsbhidsTimeoutIsSaidWithItsLength) {
    const HidDeviceInfo usb = addUsbhidDevice("hidraw40");
    auto connection = openOrFail(usb);
    standin::failTransfers(usb.path, ETIMEDOUT);
    Bytes report(25, 0);
    const TransferResult usbhid{TransferError::TimedOut, ETIMEDOUT, 5};
    EXPECT_EQ(connection->SetFeature(report.data(), report.size()), usbhid);
    EXPECT_EQ(connection->GetFeature(report.data(), report.size()), usbhid);
    EXPECT_EQ(transferFailureText(usbhid), "устройство не ответило за 5 с");

    auto other = openOrFail(echo_);
    standin::failTransfers(echo_.path, ETIMEDOUT);
    const TransferResult unknown{TransferError::TimedOut, ETIMEDOUT};
    EXPECT_EQ(other->GetFeature(report.data(), report.size()), unknown);
    EXPECT_EQ(transferFailureText(unknown), "устройство не ответило вовремя");
}

TEST_F(HidapiBackendTest, OpenFailuresTellTheReason) {
    struct Case {
        const char* name;
        int error;
        bool nodeRemains;
        OpenFailure expected;
    };
    const Case cases[] = {
        {"access refused", EACCES, true, OpenFailure::AccessDenied},
        {"operation not permitted", EPERM, true, OpenFailure::AccessDenied},
        {"node removed", ENOENT, false, OpenFailure::Gone},
        {"node left behind by an unplugged device", ENODEV, true, OpenFailure::Gone},
        {"node gone, errno lost", EIO, false, OpenFailure::Gone},
        {"other error", EIO, true, OpenFailure::Other},
    };
    for (const Case& test : cases) {
        standin::failOpens(echo_.path, test.error);
        if (!test.nodeRemains) {
            fs::remove(echo_.path);
        }
        OpenFailure failure = OpenFailure::None;
        EXPECT_EQ(backend_->open(echo_, failure), nullptr) << test.name;
        EXPECT_EQ(failure, test.expected) << test.name;
        std::ofstream(echo_.path).close();
    }
}

TEST_F(HidapiBackendTest, NodeWithoutReadWriteAccessIsAccessDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may read and write any node";
    }
    standin::failOpens(echo_.path, EIO);
    fs::permissions(echo_.path, fs::perms::owner_read);
    OpenFailure failure = OpenFailure::None;
    EXPECT_EQ(backend_->open(echo_, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::AccessDenied);
}

// The lock is the kernel's, on the node itself, so that every program that can open the node
// sees it; a busy open does not reach the device at all.
TEST_F(HidapiBackendTest, TransferHandleKeepsEveryOtherOpenOutUntilItGoes) {
    auto first = openOrFail(echo_);
    const std::size_t handlesOpened = standin::handles().size();

    OpenFailure failure = OpenFailure::None;
    EXPECT_EQ(backend_->open(echo_, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::Busy);
    EXPECT_EQ(makeHidapiBackend({root_ / "sys", false})->open(echo_, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::Busy);
    EXPECT_EQ(standin::handles().size(), handlesOpened);
    const UniqueFd node(::open(echo_.path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(node);
    EXPECT_NE(flock(node.get(), LOCK_SH | LOCK_NB), 0);
    EXPECT_NE(openOrFail(keyboard_), nullptr);

    first.reset();
    EXPECT_EQ(flock(node.get(), LOCK_SH | LOCK_NB), 0);
    flock(node.get(), LOCK_UN);
    EXPECT_NE(openOrFail(echo_), nullptr);
}

// The reader runs beside the transfer handle, in the same process: it must neither hold the
// lock nor need it.
TEST_F(HidapiBackendTest, ReaderNeitherTakesNorNeedsTheLock) {
    ReportSink sink;
    auto reader = backend_->startReading(echo_, sink.handler());
    ASSERT_NE(reader, nullptr);
    auto connection = openOrFail(echo_);
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(backend_->startReading(echo_, sink.handler()), nullptr);
}

// Only a lock held elsewhere is a verdict: a node that cannot be locked is left to hidapi's own
// open, and a failed open leaves no lock behind.
TEST_F(HidapiBackendTest, NodeThatCannotBeLockedIsLeftToHidapi) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        int openError;
        OpenFailure expected;
    };
    const Case cases[] = {
        {"no file at the path", [](auto& path) { fs::remove(path); }, 0, OpenFailure::None},
        {"a directory at the path",
         [](auto& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         0, OpenFailure::None},
        {"hidapi refuses", [](auto&) {}, EIO, OpenFailure::Other},
    };
    int node = 20;
    for (const Case& test : cases) {
        const HidDeviceInfo device =
            addDevice("hidraw" + std::to_string(node++), 0xFF4D, 0xF520, L"", true, EchoDescriptor);
        test.arrange(device.path);
        standin::failOpens(device.path, test.openError);
        OpenFailure failure = OpenFailure::Busy;
        EXPECT_EQ(backend_->open(device, failure) != nullptr, test.expected == OpenFailure::None)
            << test.name;
        EXPECT_EQ(failure, test.expected) << test.name;
        standin::failOpens(device.path, 0);
        EXPECT_NE(openOrFail(device), nullptr) << test.name;
    }
}

TEST_F(HidapiBackendTest, ReaderDeliversInputReportsThroughAHandleOfItsOwn) {
    auto connection = openOrFail(echo_);
    Bytes probe(25, 0);
    connection->GetFeature(probe.data(), probe.size());
    const int connectionHandle = standin::featureCalls().back().handleId;

    ReportSink sink;
    auto reader = backend_->startReading(echo_, sink.handler());
    ASSERT_NE(reader, nullptr);
    standin::queueInputReport(echo_.path, {0x01, 0x02, 0x03});
    standin::queueInputReport(echo_.path, Bytes(64, 0x7F));
    ASSERT_TRUE(eventually([&] { return sink.reports().size() == 2; }));

    EXPECT_EQ(sink.reports()[0], (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(sink.reports()[1], Bytes(64, 0x7F));
    EXPECT_NE(sink.threads()[0], std::this_thread::get_id());
    for (const auto& record : standin::handles()) {
        EXPECT_EQ(record.reportsRead > 0, record.id != connectionHandle) << "handle " << record.id;
    }
    EXPECT_EQ(standin::handles().size(), 2u);
}

TEST_F(HidapiBackendTest, DestroyedReaderStopsAndClosesItsHandle) {
    auto connection = openOrFail(echo_);
    ReportSink sink;
    auto reader = backend_->startReading(echo_, sink.handler());
    ASSERT_NE(reader, nullptr);
    const int readerHandle = standin::handles().back().id;

    reader.reset();
    EXPECT_FALSE(handleRecord(readerHandle)->open);
    EXPECT_TRUE(standin::handles().front().open);
    standin::queueInputReport(echo_.path, {0x01});
    EXPECT_TRUE(sink.reports().empty());
}

TEST_F(HidapiBackendTest, ReaderEndsOnItsOwnWhenTheDeviceGoes) {
    ReportSink sink;
    auto reader = backend_->startReading(echo_, sink.handler());
    ASSERT_NE(reader, nullptr);
    const int readerHandle = standin::handles().back().id;

    standin::vanish(echo_.path);
    EXPECT_TRUE(eventually([&] { return !handleRecord(readerHandle)->open; }));
    reader.reset();
}

TEST_F(HidapiBackendTest, ReaderNeedsTheDeviceToOpen) {
    standin::failOpens(echo_.path, EACCES);
    EXPECT_EQ(backend_->startReading(echo_, [](Bytes) {}), nullptr);
    standin::vanish(keyboard_.path);
    EXPECT_EQ(backend_->startReading(keyboard_, [](Bytes) {}), nullptr);
}

TEST_F(HidapiBackendTest, HidapiStaysInitialisedWhileAnyHandleIsOpen) {
    auto second = makeHidapiBackend({root_ / "sys", false});
    auto connection = openOrFail(echo_);
    ASSERT_TRUE(standin::initialised());

    backend_.reset();
    second.reset();
    EXPECT_TRUE(standin::initialised());
    connection.reset();
    EXPECT_FALSE(standin::initialised());
}

TEST_F(HidapiBackendTest, ControllerSeesEachDeviceOnceWithItsFeatureLength) {
    HidController controller(std::move(backend_));
    QCoreApplication::processEvents();

    const std::vector<HidDevice*> devices = controller.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->ProductID(), 0xF520);
    EXPECT_EQ(devices[0]->FeatureReportByteLength(), 25);
    EXPECT_EQ(devices[1]->FeatureReportByteLength(), 0);
    EXPECT_FALSE(controller.watching());
}

}  // namespace
}  // namespace virlok
