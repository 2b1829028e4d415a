#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Control of the in-memory hidapi stand-in (libvirlok_hidapi_standin) that the backend's tests
// link instead of libhidapi-hidraw. Devices are listed in the order they are plugged.
namespace virlok::standin {

// The feature report of the echo device: report ID 0 and 24 bytes, returned as last set.
inline constexpr std::size_t EchoReportSize = 25;
// What a short answer of the echo device holds: the report ID and the first 12 bytes.
inline constexpr std::size_t ShortAnswerSize = 13;

enum class TransferMode {
    Normal,
    // Fails with the errno failTransfers chose (EIO unless told).
    Fail,
    // Sends one byte less than asked; answers with ShortAnswerSize bytes.
    Short,
};

struct DeviceSetup {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring productName;
    // hidraw lists a device once per top-level collection.
    int collections = 1;
    // A 25-byte feature report echo; a plain device has no feature report and fails transfers.
    bool featureEcho = false;
};

// A device of its own behind the feature reports instead of the echo (a simulated Вирлок-18,
// say): each answers a transfer with its byte count or -1. Called without the stand-in's lock
// held, so that a device that takes its time holds up nobody else.
struct FeatureAnswers {
    std::function<int(const unsigned char* data, std::size_t length)> setFeature;
    std::function<int(unsigned char* data, std::size_t length)> getFeature;
};

struct FeatureCall {
    bool set = false;
    int handleId = 0;
    std::size_t length = 0;
    std::uint8_t reportId = 0;
    // What a set sent; empty for a get.
    std::vector<std::uint8_t> data;
};

struct HandleRecord {
    int id = 0;
    std::string path;
    bool open = false;
    int reportsRead = 0;
};

void reset();
void plug(DeviceSetup device);
// The device leaves the list, opens fail with ENOENT and its open handles fail every call.
void vanish(const std::string& path);
// Opens of the device fail with this errno; 0 lets them succeed.
void failOpens(const std::string& path, int error);
// A gone device's transfers fail with ENODEV, those of a device without the feature report
// with EPIPE (a stall), as hidraw's do.
void setTransferMode(const std::string& path, TransferMode mode);
// Transfers fail with this errno from now on.
void failTransfers(const std::string& path, int error);
// Both answers must be given; the transfer modes still apply around them.
void answerFeatures(const std::string& path, FeatureAnswers answers);
// Queued for every handle open on the device, as hidraw does for each open file.
void queueInputReport(const std::string& path, std::vector<std::uint8_t> report);

std::vector<FeatureCall> featureCalls();
std::vector<HandleRecord> handles();
bool initialised();

}  // namespace virlok::standin
