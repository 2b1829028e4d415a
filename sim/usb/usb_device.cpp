#include "sim/usb/usb_device.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/hid.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "protocol/report.h"

namespace virlok {

namespace {

// How long the serving thread waits for the kernel before it looks whether it should stop or
// reconnect.
constexpr int StopCheckIntervalMs = 50;
// usbhid's control transfers give up after 5 s (USB_CTRL_GET_TIMEOUT, USB_CTRL_SET_TIMEOUT).
// Until then an unanswered request is left alone: touching ep0 would stall it at once.
constexpr auto HostGivesUpAfter = std::chrono::milliseconds(5500);
constexpr std::uint8_t FeatureReportType = 3;
constexpr std::uint8_t HidDescriptorType = 0x21;
constexpr std::uint8_t ReportDescriptorType = 0x22;
constexpr std::size_t ReportBytes = ReportSize - 1;

void append16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    append16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    append16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// The HID class descriptor that follows the interface descriptor.
std::vector<std::uint8_t> hidDescriptor() {
    std::vector<std::uint8_t> bytes = {9, HidDescriptorType,   0x11, 0x01, 0,
                                       1, ReportDescriptorType};
    append16(bytes, static_cast<std::uint16_t>(virlokReportDescriptor().size()));
    return bytes;
}

// One HID interface with its class descriptor and an interrupt IN endpoint of 8 bytes, polled
// every 8 ms, at full speed and at high speed (where bInterval counts in powers of two of
// 125 µs frames).
std::vector<std::uint8_t> functionDescriptors() {
    std::vector<std::uint8_t> speeds;
    for (const std::uint8_t interval : {std::uint8_t{8}, std::uint8_t{7}}) {
        const std::vector<std::uint8_t> interface = {
            9, USB_DT_INTERFACE, 0, 0, 1, USB_CLASS_HID, 0, 0, 0};
        speeds.insert(speeds.end(), interface.begin(), interface.end());
        const auto hid = hidDescriptor();
        speeds.insert(speeds.end(), hid.begin(), hid.end());
        const std::vector<std::uint8_t> endpoint = {USB_DT_ENDPOINT_SIZE,
                                                    USB_DT_ENDPOINT,
                                                    USB_DIR_IN | 1,
                                                    USB_ENDPOINT_XFER_INT,
                                                    8,
                                                    0,
                                                    interval};
        speeds.insert(speeds.end(), endpoint.begin(), endpoint.end());
    }
    constexpr std::uint32_t DescriptorsPerSpeed = 3;
    std::vector<std::uint8_t> bytes;
    append32(bytes, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    append32(bytes, static_cast<std::uint32_t>(20 + speeds.size()));
    append32(bytes, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    append32(bytes, DescriptorsPerSpeed);
    append32(bytes, DescriptorsPerSpeed);
    bytes.insert(bytes.end(), speeds.begin(), speeds.end());
    return bytes;
}

// No strings of the function's own: the device's strings are the gadget's.
std::vector<std::uint8_t> functionStrings() {
    std::vector<std::uint8_t> bytes;
    append32(bytes, FUNCTIONFS_STRINGS_MAGIC);
    append32(bytes, 16);
    append32(bytes, 0);
    append32(bytes, 0);
    return bytes;
}

void writeAll(int fd, const std::vector<std::uint8_t>& bytes, const char* what) {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw VirlokError(std::string("FunctionFS ") + what + ": " + std::strerror(errno));
    }
}

bool isIn(const usb_ctrlrequest& setup) {
    return (setup.bRequestType & USB_DIR_IN) != 0;
}

}  // namespace

UsbDevice::UsbDevice(const std::string& name, const UsbIdentity& identity,
                     std::shared_ptr<VirlokDevice> model, std::string controller)
    : controller_(std::move(controller)), model_(std::move(model)), tree_(name, identity) {
    ep0_ = UniqueFd(::open(tree_.ep0Path().c_str(), O_RDWR | O_CLOEXEC));
    if (!ep0_) {
        throw VirlokError(tree_.ep0Path().string() + ": " + std::strerror(errno));
    }
    writeAll(ep0_.get(), functionDescriptors(), "descriptors");
    writeAll(ep0_.get(), functionStrings(), "strings");
    thread_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

UsbDevice::~UsbDevice() {
    thread_.request_stop();
    thread_.join();
    unplug();
}

void UsbDevice::plug() {
    std::lock_guard lock(mutex_);
    reconnectAt_.reset();
    if (!plugged_) {
        tree_.bind(controller_);
        plugged_ = true;
    }
}

void UsbDevice::unplug() {
    std::lock_guard lock(mutex_);
    reconnectAt_.reset();
    if (plugged_) {
        tree_.unbind();
        plugged_ = false;
    }
}

bool UsbDevice::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

void UsbDevice::setAnswer(TransportAnswer answer) {
    std::lock_guard lock(mutex_);
    standing_.fill(answer);
}

void UsbDevice::setAnswer(TransferKind kind, TransportAnswer answer) {
    std::lock_guard lock(mutex_);
    standing_[static_cast<std::size_t>(kind)] = answer;
}

void UsbDevice::answerAt(long transfer, TransportAnswer answer) {
    std::lock_guard lock(mutex_);
    answersAt_[transfer] = answer;
}

void UsbDevice::disconnectAt(long transfer,
                             std::optional<std::chrono::milliseconds> reconnectAfter) {
    std::lock_guard lock(mutex_);
    disconnectsAt_[transfer] = reconnectAfter;
}

long UsbDevice::transfers() const {
    return transfers_;
}

void UsbDevice::serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        reconnectWhenDue();
        if (unanswered_) {
            dropUnansweredWhenDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(StopCheckIntervalMs));
            continue;
        }
        pollfd ready{ep0_.get(), POLLIN, 0};
        if (::poll(&ready, 1, StopCheckIntervalMs) <= 0) {
            continue;
        }
        // One event at a time: a SETUP must be answered before the next read, which would
        // otherwise be taken as its answer.
        usb_functionfs_event event{};
        if (::read(ep0_.get(), &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
            continue;
        }
        if (event.type == FUNCTIONFS_SETUP) {
            handle(event.u.setup);
        }
    }
}

void UsbDevice::handle(const usb_ctrlrequest& setup) {
    const auto value = le16toh(setup.wValue);
    const std::size_t length = le16toh(setup.wLength);
    const auto type = setup.bRequestType & USB_TYPE_MASK;
    if (type == USB_TYPE_STANDARD && setup.bRequest == USB_REQ_GET_DESCRIPTOR && isIn(setup)) {
        const auto descriptor = (value >> 8) == ReportDescriptorType ? virlokReportDescriptor()
                                : (value >> 8) == HidDescriptorType  ? hidDescriptor()
                                                                     : std::vector<std::uint8_t>{};
        if (descriptor.empty()) {
            stall(setup);
        } else {
            reply(descriptor.data(), std::min(descriptor.size(), length));
        }
        return;
    }
    const bool feature = (value >> 8) == FeatureReportType && (value & 0xFF) == 0;
    if (type != USB_TYPE_CLASS) {
        stall(setup);
    } else if (setup.bRequest == HID_REQ_SET_REPORT && feature && !isIn(setup)) {
        featureSet(setup);
    } else if (setup.bRequest == HID_REQ_GET_REPORT && feature && isIn(setup)) {
        featureGet(setup);
    } else if (setup.bRequest == HID_REQ_SET_IDLE && !isIn(setup)) {
        receive(nullptr, 0);
    } else {
        stall(setup);
    }
}

void UsbDevice::featureSet(const usb_ctrlrequest& setup) {
    const Plan plan = nextTransfer(TransferKind::Set);
    if (plan.fate == Fate::Disconnect) {
        disconnectNow();
    } else if (plan.answer == TransportAnswer::Silence) {
        leaveUnanswered(setup);
    } else if (plan.answer == TransportAnswer::Error || le16toh(setup.wLength) != ReportBytes) {
        stall(setup);
    } else {
        // The data stage ends the request on this side: whatever the model makes of the
        // report, the host has delivered it.
        Report report{};
        receive(report.data() + 1, ReportBytes);
        model_->SetFeature(report.data(), report.size());
    }
}

void UsbDevice::featureGet(const usb_ctrlrequest& setup) {
    const Plan plan = nextTransfer(TransferKind::Get);
    Report report{};
    if (plan.fate == Fate::Disconnect) {
        disconnectNow();
    } else if (plan.answer == TransportAnswer::Silence) {
        leaveUnanswered(setup);
    } else if (plan.answer == TransportAnswer::Error ||
               model_->GetFeature(report.data(), report.size()).failed()) {
        stall(setup);
    } else {
        // The host asks without the report ID and puts it back itself.
        const std::size_t size =
            plan.answer == TransportAnswer::Short ? ReportBytes / 2 : ReportBytes;
        reply(report.data() + 1, std::min<std::size_t>(size, le16toh(setup.wLength)));
    }
}

UsbDevice::Plan UsbDevice::nextTransfer(TransferKind kind) {
    const long number = transfers_++;
    std::lock_guard lock(mutex_);
    Plan plan{Fate::Answer, standing_[static_cast<std::size_t>(kind)]};
    if (const auto disconnect = disconnectsAt_.find(number); disconnect != disconnectsAt_.end()) {
        plan.fate = Fate::Disconnect;
        if (disconnect->second) {
            reconnectAt_ = Clock::now() + *disconnect->second;
        }
        disconnectsAt_.erase(disconnect);
    }
    if (const auto answer = answersAt_.find(number); answer != answersAt_.end()) {
        plan.answer = answer->second;
        answersAt_.erase(answer);
    }
    return plan;
}

void UsbDevice::disconnectNow() {
    std::lock_guard lock(mutex_);
    if (plugged_) {
        tree_.unbind();
        plugged_ = false;
    }
}

void UsbDevice::reconnectWhenDue() {
    std::lock_guard lock(mutex_);
    if (!reconnectAt_ || Clock::now() < *reconnectAt_) {
        return;
    }
    try {
        tree_.bind(controller_);
        plugged_ = true;
        reconnectAt_.reset();
    } catch (const VirlokError&) {
        // The controller may still be busy with the disconnect; the next round tries again.
    }
}

void UsbDevice::leaveUnanswered(const usb_ctrlrequest& setup) {
    unanswered_ = setup;
    unansweredSince_ = Clock::now();
}

// Once the host has given up, the request is stalled, which ends it on this side; if the host
// sent another request meanwhile, FunctionFS has cancelled it already and says so instead.
void UsbDevice::dropUnansweredWhenDue() {
    if (Clock::now() - unansweredSince_ < HostGivesUpAfter) {
        return;
    }
    stall(*unanswered_);
    unanswered_.reset();
}

void UsbDevice::reply(const std::uint8_t* data, std::size_t size) {
    // A failed reply belongs to a request the host has dropped (a disconnect); the next one is
    // answered all the same.
    [[maybe_unused]] const auto written = ::write(ep0_.get(), data, size);
}

void UsbDevice::receive(std::uint8_t* data, std::size_t size) {
    std::uint8_t none = 0;
    [[maybe_unused]] const auto read = ::read(ep0_.get(), data != nullptr ? data : &none, size);
}

// FunctionFS stalls a request when user space goes the wrong way: a read for an IN request,
// a write for an OUT one.
void UsbDevice::stall(const usb_ctrlrequest& setup) {
    std::uint8_t none = 0;
    if (isIn(setup)) {
        [[maybe_unused]] const auto read = ::read(ep0_.get(), &none, 0);
    } else {
        [[maybe_unused]] const auto written = ::write(ep0_.get(), &none, 0);
    }
}

UsbIdentity virlokUsbIdentity(const std::string& serial) {
    return {0xFF4D, 0xF520, "Virlok", "Virlok-18", serial};
}

}  // namespace virlok
