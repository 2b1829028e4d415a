#include "platform/hid/windows/input_reader.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hid/windows/hid_capabilities.h"
#include "platform/hid/windows/share_modes.h"
#include "platform/hid/windows/win32_text.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

// Windows puts the report ID before every report, 0 for a device without numbered reports;
// hidraw hands such a report over without it, and so does this.
void deliver(const std::vector<std::uint8_t>& buffer, DWORD received,
             const InputReportHandler& onReport) {
    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(received);
    const auto start = buffer.front() == 0 ? buffer.begin() + 1 : buffer.begin();
    if (start < end) {
        onReport(std::vector<std::uint8_t>(start, end));
    }
}

// Reads until told to stop, or until a read fails, as it does once the device is gone.
void readUntilStopped(HANDLE device, HANDLE stop, HANDLE readDone, std::size_t reportLength,
                      const InputReportHandler& onReport) {
    std::vector<std::uint8_t> buffer(reportLength);
    // Checked before every read too: reports that keep arriving complete every read at once,
    // and the wait below would never be reached.
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = readDone;
        DWORD received = 0;
        if (!ReadFile(device, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                      &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                return;
            }
            // The stop event first: when both are set, stopping wins.
            const HANDLE events[] = {stop, readDone};
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                // The read must be over before its buffer and OVERLAPPED go.
                CancelIoEx(device, &overlapped);
                GetOverlappedResult(device, &overlapped, &received, TRUE);
                return;
            }
        }
        if (!GetOverlappedResult(device, &overlapped, &received, FALSE)) {
            return;
        }
        deliver(buffer, received, onReport);
    }
}

class OverlappedReader final : public HidInputReader {
public:
    OverlappedReader(UniqueHandle device, UniqueHandle stop, UniqueHandle readDone,
                     std::size_t reportLength, InputReportHandler onReport)
        : device_(std::move(device)),
          stop_(std::move(stop)),
          readDone_(std::move(readDone)),
          thread_([this, reportLength, onReport = std::move(onReport)] {
              readUntilStopped(device_.get(), stop_.get(), readDone_.get(), reportLength, onReport);
          }) {}

    // The thread cancels its own pending read when told to stop, and waits for it to end.
    ~OverlappedReader() override {
        SetEvent(stop_.get());
        thread_.join();
    }

    OverlappedReader(const OverlappedReader&) = delete;
    OverlappedReader& operator=(const OverlappedReader&) = delete;

private:
    UniqueHandle device_;
    UniqueHandle stop_;
    UniqueHandle readDone_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<HidInputReader> startInputReader(const std::string& path,
                                                 InputReportHandler onReport) {
    UniqueHandle device(CreateFileW(wideFromUtf8(path).c_str(), ReaderAccess, ReaderShareMode,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!device) {
        return nullptr;
    }
    // A read shorter than the device's input report fails, and a device without input
    // reports has nothing to read.
    const std::optional<HIDP_CAPS> capabilities = readCapabilities(device.get());
    if (!capabilities || capabilities->InputReportByteLength == 0) {
        return nullptr;
    }
    // Manual-reset, so that a stop stays signalled for every later look.
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || !readDone) {
        return nullptr;
    }
    return std::make_unique<OverlappedReader>(
        std::move(device), std::move(stop), std::move(readDone),
        capabilities->InputReportByteLength, std::move(onReport));
}

}  // namespace virlok
