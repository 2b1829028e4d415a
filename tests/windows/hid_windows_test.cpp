#include <gtest/gtest.h>
#include <windows.h>
// Uses windows.h's types, so it comes after it.
#include <dbt.h>

#include <hidclass.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "platform/hid/windows/feature_length.h"
#include "platform/hid/windows/feature_transfer.h"
#include "platform/hid/windows/held_devices.h"
#include "platform/hid/windows/hid_capabilities.h"
#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/win32_errors.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"
#include "support/transfer_result_print.h"

namespace virlok {
namespace {

struct OpenCase {
    DWORD error;
    OpenFailure expected;
};

TEST(WindowsOpenFailure, SaysWhyTheDeviceDidNotOpen) {
    const OpenCase cases[] = {
        {ERROR_ACCESS_DENIED, OpenFailure::AccessDenied},
        {ERROR_FILE_NOT_FOUND, OpenFailure::Gone},
        {ERROR_PATH_NOT_FOUND, OpenFailure::Gone},
        {ERROR_DEVICE_NOT_CONNECTED, OpenFailure::Gone},
        {ERROR_SHARING_VIOLATION, OpenFailure::Busy},
        {ERROR_INVALID_NAME, OpenFailure::Other},
        {ERROR_GEN_FAILURE, OpenFailure::Other},
    };
    for (const OpenCase& c : cases) {
        EXPECT_EQ(openFailureFrom(c.error), c.expected) << "Win32 error " << c.error;
    }
}

struct TransferCase {
    DWORD error;
    TransferError expected;
};

TEST(WindowsTransferFailure, SaysWhyATransferFailedAndKeepsTheCode) {
    const TransferCase cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, TransferError::Gone},
        {ERROR_FILE_NOT_FOUND, TransferError::Gone},
        {ERROR_BAD_COMMAND, TransferError::Gone},
        {ERROR_SEM_TIMEOUT, TransferError::TimedOut},
        {ERROR_TIMEOUT, TransferError::TimedOut},
        {ERROR_GEN_FAILURE, TransferError::Stalled},
        {ERROR_ACCESS_DENIED, TransferError::AccessDenied},
        {ERROR_INVALID_HANDLE, TransferError::Other},
        {ERROR_INVALID_PARAMETER, TransferError::Other},
    };
    for (const TransferCase& c : cases) {
        EXPECT_EQ(transferFailureFrom(c.error),
                  (TransferResult{c.expected, static_cast<int>(c.error)}))
            << "Win32 error " << c.error;
    }
}

// Whatever the code, a failure is the device's loss once the device opened is no longer listed
// as the same plug-in; while it is, the code says why.
TEST(WindowsTransferFailure, AFailureIsTheLossOfADeviceNoLongerListed) {
    const TransferResult failures[] = {
        transferFailureFrom(ERROR_GEN_FAILURE),
        transferFailureFrom(ERROR_ACCESS_DENIED),
        transferFailureFrom(ERROR_INVALID_HANDLE),
        transferFailureFrom(ERROR_SEM_TIMEOUT),
        transferFailureFrom(ERROR_DEVICE_NOT_CONNECTED),
        TransferResult{TransferError::TimedOut, 0, 5},
    };
    for (const TransferResult& failure : failures) {
        EXPECT_EQ(failureGiven(failure, OpenedDevice::Listed), failure)
            << "Win32 error " << failure.systemError;
        EXPECT_EQ(failureGiven(failure, OpenedDevice::Left),
                  (TransferResult{TransferError::Gone, failure.systemError}))
            << "Win32 error " << failure.systemError;
    }
    EXPECT_EQ(failureGiven(TransferResult{}, OpenedDevice::Left), TransferResult{});
}

struct LengthCase {
    const char* name;
    bool withBuffer;
    std::size_t length;
    int featureLength;
    std::optional<TransferResult> expected;
};

TEST(WindowsFeatureLength, OnlyTheDevicesOwnReportLengthGoesThrough) {
    const TransferResult noSuchReport{TransferError::NoSuchReport};
    const TransferResult badArgument{TransferError::Other, ERROR_INVALID_PARAMETER};
    const LengthCase cases[] = {
        {"the report's own length", true, 25, 25, std::nullopt},
        {"shorter than the report", true, 24, 25, noSuchReport},
        {"longer than the report", true, 26, 25, noSuchReport},
        {"length unknown", true, 25, 0, noSuchReport},
        {"length read as negative", true, 25, -1, noSuchReport},
        {"no buffer", false, 25, 25, badArgument},
        {"empty buffer", true, 0, 25, badArgument},
        {"empty buffer, length unknown", true, 0, 0, badArgument},
    };
    std::array<std::uint8_t, 26> buffer{};
    for (const LengthCase& c : cases) {
        EXPECT_EQ(
            refusedTransfer(c.withBuffer ? buffer.data() : nullptr, c.length, c.featureLength),
            c.expected)
            << c.name;
    }
}

TEST(WindowsText, CarriesCyrillicNamesBothWays) {
    const std::wstring wide = L"Вирлок-18";
    const std::string utf8 = "\xD0\x92\xD0\xB8\xD1\x80\xD0\xBB\xD0\xBE\xD0\xBA-18";
    EXPECT_EQ(utf8FromWide(wide), utf8);
    EXPECT_EQ(wideFromUtf8(utf8), wide);
}

TEST(WindowsText, KeepsCharactersBeyondTheBasicPlane) {
    const std::wstring wide = L"\U0001F50C";
    EXPECT_EQ(utf8FromWide(wide), "\xF0\x9F\x94\x8C");
    EXPECT_EQ(wideFromUtf8(utf8FromWide(wide)), wide);
}

struct Opener {
    const char* name;
    DWORD access;
    DWORD shareMode;
};

const Opener Transfer{"transfer handle", TransferAccess, TransferShareMode};
const Opener Reader{"input-report reader", ReaderAccess, ReaderShareMode};
const Opener Query{"attribute query", QueryAccess, QueryShareMode};
// A program that opens the device to read and write and lets everyone else do the same.
const Opener SharingWriter{"sharing writer", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE};

struct OpenStep {
    Opener opener;
    bool opens;
};

struct ShareCase {
    const char* name;
    std::vector<OpenStep> steps;
};

// Files follow the same sharing rules as the HID class driver's handles, so a temporary file
// stands in for the device. Every handle of a case stays open until the case ends.
class ShareModes : public ::testing::Test {
protected:
    void SetUp() override {
        std::array<wchar_t, MAX_PATH + 1> folder{};
        ASSERT_NE(GetTempPathW(MAX_PATH, folder.data()), 0u);
        std::array<wchar_t, MAX_PATH + 1> file{};
        ASSERT_NE(GetTempFileNameW(folder.data(), L"hid", 0, file.data()), 0u);
        path_ = file.data();
    }
    void TearDown() override { DeleteFileW(path_.c_str()); }

    UniqueHandle open(const Opener& opener) const {
        return UniqueHandle(CreateFileW(path_.c_str(), opener.access, opener.shareMode, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    }

private:
    std::wstring path_;
};

TEST_F(ShareModes, OneTransferHandleAtATimeWithTheReaderBesideIt) {
    const ShareCase cases[] = {
        {"a second transfer handle", {{Transfer, true}, {Transfer, false}}},
        {"reader after the transfer handle", {{Transfer, true}, {Reader, true}}},
        {"reader before the transfer handle", {{Reader, true}, {Transfer, true}}},
        {"transfer handle past a reader and another's",
         {{Transfer, true}, {Reader, true}, {Transfer, false}}},
        {"reader first, then two transfer handles",
         {{Reader, true}, {Transfer, true}, {Transfer, false}}},
        {"attribute query beside the transfer handle", {{Transfer, true}, {Query, true}}},
        {"attribute query keeps nothing out", {{Query, true}, {Transfer, true}}},
        {"another program already writing", {{SharingWriter, true}, {Transfer, false}}},
        {"another program writing later", {{Transfer, true}, {SharingWriter, false}}},
    };
    for (const ShareCase& c : cases) {
        std::vector<UniqueHandle> held;
        for (const OpenStep& step : c.steps) {
            UniqueHandle handle = open(step.opener);
            const DWORD error = GetLastError();
            EXPECT_EQ(static_cast<bool>(handle), step.opens) << c.name << ": " << step.opener.name;
            if (!step.opens && !handle) {
                EXPECT_EQ(openFailureFrom(error), OpenFailure::Busy)
                    << c.name << ": " << step.opener.name;
            }
            held.push_back(std::move(handle));
        }
    }
}

// A path of the form the system gives, that no device has.
const HidDeviceInfo Missing{
    "\\\\?\\hid#vid_ff4d&pid_f520#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0xFF4D, 0xF520,
    "", ""};

TEST(WindowsBackend, ADeviceThatIsNotThereIsGone) {
    const auto backend = makeSystemHidBackend();
    OpenFailure failure = OpenFailure::None;
    EXPECT_EQ(backend->open(Missing, failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::Gone);
    EXPECT_EQ(backend->startReading(Missing, [](std::vector<std::uint8_t>) {}), nullptr);
}

// Wine lists a mouse and a keyboard of its own; on Windows, whatever is plugged in.
TEST(WindowsBackend, ListedDevicesAreNamedAndRefuseReportsTheyDoNotHave) {
    const auto backend = makeSystemHidBackend();
    const std::vector<HidDeviceInfo> devices = backend->presentDevices();
    if (devices.empty()) {
        GTEST_SKIP() << "no HID device present";
    }
    for (const HidDeviceInfo& device : devices) {
        EXPECT_TRUE(isIdentified(device)) << device.path;
        EXPECT_FALSE(device.identity.empty()) << device.path;
        OpenFailure failure = OpenFailure::None;
        const auto connection = backend->open(device, failure);
        if (connection && connection->FeatureReportByteLength() == 0) {
            std::array<std::uint8_t, 25> report{};
            EXPECT_EQ(connection->GetFeature(report.data(), report.size()),
                      TransferResult{TransferError::NoSuchReport})
                << device.path;
        }
    }
}

// A device that sends nothing leaves the reader waiting in a read, which its end must cut.
// A reader that did not stop would hold the test until ctest's time limit ends it.
TEST(WindowsBackend, AReaderWaitingForAReportStops) {
    const auto backend = makeSystemHidBackend();
    for (const HidDeviceInfo& device : backend->presentDevices()) {
        auto reader = backend->startReading(device, [](std::vector<std::uint8_t>) {});
        if (!reader) {
            continue;
        }
        reader.reset();
        return;
    }
    GTEST_SKIP() << "no HID device to read";
}

// The notices come to a message-only window of the watching thread; sent here as the system
// would send them.
TEST(WindowsBackend, DeviceNoticesReachTheWatcherUntilTheBackendGoes) {
    const auto findWatchWindow = [] {
        return FindWindowExW(HWND_MESSAGE, nullptr, L"VirlokHidDeviceWatch", nullptr);
    };
    auto backend = makeSystemHidBackend();
    int changes = 0;
    ASSERT_TRUE(backend->watch([&changes] { ++changes; }));
    const HWND window = findWatchWindow();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0);
    EXPECT_EQ(changes, 2);
    backend.reset();
    EXPECT_EQ(findWatchWindow(), nullptr);
}

// A named pipe's server end stands in for a device that does not answer: the request to wait for
// a client goes through DeviceIoControl as a feature request does, and pends until one comes.
constexpr DWORD PipeListen = CTL_CODE(FILE_DEVICE_NAMED_PIPE, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);
// And for one that answers: a transaction writes the request to the client end and pends until
// the client has read it and written its reply.
constexpr DWORD PipeTransceive =
    CTL_CODE(FILE_DEVICE_NAMED_PIPE, 5, METHOD_NEITHER, FILE_READ_DATA | FILE_WRITE_DATA);

class SilentDevice : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = L"\\\\.\\pipe\\virlok-hid-test-" + std::to_wstring(GetCurrentProcessId());
        server_ = UniqueHandle(
            CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr));
        ASSERT_TRUE(server_);
    }

    TransferResult listen(std::chrono::milliseconds limit) {
        return controlWithinLimit(server_.get(), PipeListen, nullptr, 0, nullptr, 0, limit);
    }
    TransferResult transact(std::chrono::milliseconds limit) {
        std::array<std::uint8_t, 4> request{1, 2, 3, 4};
        std::array<std::uint8_t, 4> reply{};
        return controlWithinLimit(server_.get(), PipeTransceive, request.data(), request.size(),
                                  reply.data(), reply.size(), limit);
    }
    UniqueHandle connect() const {
        return UniqueHandle(CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    }
    // Ends the pending request as a driver below that gives up on the device does.
    void giveUp() const { CancelIoEx(server_.get(), nullptr); }

private:
    std::wstring name_;
    UniqueHandle server_;
};

// A request left unanswered is given up, and the wait for its end lets the call return: without
// the limit this would hold the test until ctest's time limit ends it.
TEST_F(SilentDevice, AnUnansweredRequestIsGivenUpAfterTheLimit) {
    EXPECT_EQ(listen(std::chrono::seconds(1)), (TransferResult{TransferError::TimedOut, 0, 1}));
}

// Under Wine, Linux's uhid and usbhid give up on a silent device after 5 s, as the program
// does: whichever comes first, the device did not answer in time.
// The request fails 1.8 s after it is sent, counted from just before it is: a busy machine that
// is slow to start this thread, or to send after starting it, cannot make it fail earlier.
TEST_F(SilentDevice, ARequestThatFailsOfItselfAsTheLimitRunsOutWasUnanswered) {
    std::promise<std::chrono::steady_clock::time_point> sending;
    std::thread givingUp([this, sent = sending.get_future()]() mutable {
        std::this_thread::sleep_until(sent.get() + std::chrono::milliseconds(1800));
        giveUp();
    });
    sending.set_value(std::chrono::steady_clock::now());
    EXPECT_EQ(listen(std::chrono::seconds(2)), (TransferResult{TransferError::TimedOut, 0, 2}));
    givingUp.join();
}

// The client answers once it has read the request, so the request was pending when it was
// answered, however the threads are scheduled.
TEST_F(SilentDevice, AnAnswerWithinTheLimitIsASuccess) {
    const UniqueHandle client = connect();
    ASSERT_TRUE(client);
    bool answered = false;
    std::thread answering([&] {
        std::array<std::uint8_t, 4> request{};
        DWORD read = 0;
        DWORD written = 0;
        answered = ReadFile(client.get(), request.data(), request.size(), &read, nullptr) &&
                   WriteFile(client.get(), request.data(), read, &written, nullptr);
    });
    const TransferResult result = transact(std::chrono::minutes(1));
    answering.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result, TransferResult{});
}

TEST_F(SilentDevice, ARequestRefusedAtOnceSaysWhy) {
    const UniqueHandle client = connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(listen(std::chrono::minutes(1)),
              (TransferResult{TransferError::Other, ERROR_PIPE_CONNECTED}));
}

// Wine's own mouse and keyboard have no feature reports: the class driver refuses the request,
// and the refusal comes back as such, with its code, not as a wait.
TEST(WindowsBackend, AFeatureRequestTheDeviceHasNoReportForFailsWithItsCode) {
    int tried = 0;
    for (const HidDeviceInfo& device : makeSystemHidBackend()->presentDevices()) {
        const UniqueHandle handle(CreateFileW(wideFromUtf8(device.path).c_str(), TransferAccess,
                                              TransferShareMode, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OVERLAPPED, nullptr));
        const std::optional<HIDP_CAPS> capabilities =
            handle ? readCapabilities(handle.get()) : std::nullopt;
        if (!capabilities || capabilities->FeatureReportByteLength != 0) {
            continue;
        }
        ++tried;
        std::array<std::uint8_t, 25> report{};
        const auto length = static_cast<DWORD>(report.size());
        for (const TransferResult& result :
             {controlWithinLimit(handle.get(), IOCTL_HID_GET_FEATURE, report.data(), length,
                                 report.data(), length, FeatureTransferLimit),
              controlWithinLimit(handle.get(), IOCTL_HID_SET_FEATURE, report.data(), length,
                                 nullptr, 0, FeatureTransferLimit)}) {
            EXPECT_TRUE(result.failed()) << device.path;
            EXPECT_NE(result.error, TransferError::TimedOut) << device.path;
            EXPECT_NE(result.systemError, 0) << device.path;
        }
    }
    if (tried == 0) {
        GTEST_SKIP() << "no HID device without feature reports to open";
    }
}

// While this process has a device open for transfers, a scan lists it as before, and knows
// its vendor and product without opening it.
TEST(WindowsBackend, ATransferHandleHoldsItsDeviceForTheProcessUntilItCloses) {
    const auto backend = makeSystemHidBackend();
    const std::vector<HidDeviceInfo> before = backend->presentDevices();
    for (const HidDeviceInfo& device : before) {
        OpenFailure failure = OpenFailure::None;
        auto connection = backend->open(device, failure);
        if (!connection) {
            continue;
        }
        EXPECT_EQ(heldDeviceIds(wideFromUtf8(device.path)),
                  (UsbIds{device.vendorId, device.productId}));
        const std::vector<HidDeviceInfo> during = backend->presentDevices();
        ASSERT_EQ(during.size(), before.size());
        for (std::size_t i = 0; i < during.size(); ++i) {
            EXPECT_EQ(deviceKey(during[i]), deviceKey(before[i]));
        }
        connection.reset();
        EXPECT_EQ(heldDeviceIds(wideFromUtf8(device.path)), std::nullopt);
        return;
    }
    GTEST_SKIP() << "no HID device to open";
}

}  // namespace
}  // namespace virlok
