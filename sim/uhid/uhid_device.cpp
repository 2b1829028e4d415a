#include "sim/uhid/uhid_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace virlok {

namespace {

// How long the answering thread waits for the kernel before it looks whether it should stop.
constexpr int StopCheckIntervalMs = 50;

uhid_event eventOfType(std::uint32_t type) {
    uhid_event event{};
    event.type = type;
    return event;
}

void copyText(const std::string& text, __u8* target, std::size_t capacity) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = 0;
}

}  // namespace

UhidDevice::UhidDevice(UhidIdentity identity, std::shared_ptr<VirlokDevice> model)
    : identity_(std::move(identity)), model_(std::move(model)) {
    if (identity_.reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        throw VirlokError("report descriptor too long for uhid");
    }
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw VirlokError(std::string("/dev/uhid: ") + std::strerror(errno));
    }
    thread_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

UhidDevice::~UhidDevice() {
    thread_.request_stop();
    thread_.join();
    unplug();
    ::close(fd_);
}

void UhidDevice::plug() {
    std::lock_guard lock(mutex_);
    if (plugged_) {
        return;
    }
    uhid_event event = eventOfType(UHID_CREATE2);
    auto& create = event.u.create2;
    copyText(identity_.name, create.name, sizeof create.name);
    copyText("virlok-uhid", create.phys, sizeof create.phys);
    copyText(identity_.serial, create.uniq, sizeof create.uniq);
    create.bus = identity_.bus;
    create.vendor = identity_.vendorId;
    create.product = identity_.productId;
    create.rd_size = static_cast<__u16>(identity_.reportDescriptor.size());
    std::copy(identity_.reportDescriptor.begin(), identity_.reportDescriptor.end(), create.rd_data);
    write(&event);
    plugged_ = true;
}

void UhidDevice::unplug() {
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        return;
    }
    const uhid_event event = eventOfType(UHID_DESTROY);
    write(&event);
    plugged_ = false;
    transfersBeforeUnplug_ = -1;
}

bool UhidDevice::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

void UhidDevice::unplugAfter(int transfers) {
    {
        std::lock_guard lock(mutex_);
        transfersBeforeUnplug_ = transfers;
    }
    if (transfers == 0) {
        unplug();
    }
}

void UhidDevice::sendInputReport(const std::vector<std::uint8_t>& report) {
    uhid_event event = eventOfType(UHID_INPUT2);
    const std::size_t size = std::min(report.size(), sizeof event.u.input2.data);
    event.u.input2.size = static_cast<__u16>(size);
    std::copy_n(report.begin(), size, event.u.input2.data);
    write(&event);
}

void UhidDevice::setAnswer(TransportAnswer answer) {
    answer_ = answer;
}

long UhidDevice::transfers() const {
    return transfers_;
}

void UhidDevice::serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, StopCheckIntervalMs) <= 0) {
            continue;
        }
        uhid_event event{};
        if (::read(fd_, &event, sizeof event) <= 0) {
            continue;
        }
        // A reply the kernel refuses belongs to a device unplugged meanwhile; the next
        // request is answered all the same.
        try {
            if (event.type == UHID_GET_REPORT) {
                answerGet(event.u.get_report.id);
            } else if (event.type == UHID_SET_REPORT) {
                const auto& request = event.u.set_report;
                answerSet(request.id, request.data,
                          std::min<std::size_t>(request.size, sizeof request.data));
            }
        } catch (const VirlokError&) {
        }
    }
}

void UhidDevice::answerGet(std::uint32_t id) {
    const TransportAnswer answer = answer_;
    if (answer == TransportAnswer::Silence) {
        return;
    }
    uhid_event reply = eventOfType(UHID_GET_REPORT_REPLY);
    auto& get = reply.u.get_report_reply;
    get.id = id;
    get.err = EIO;
    if (answer != TransportAnswer::Error && model_ != nullptr) {
        // The kernel hands the report over with its ID byte in front, as hidraw's caller
        // expects it back.
        const std::size_t length = ReportSize;
        if (model_->GetFeature(get.data, length).ok()) {
            get.err = 0;
            get.size = static_cast<__u16>(answer == TransportAnswer::Short ? length / 2 : length);
        }
    }
    write(&reply);
    countTransfer();
}

void UhidDevice::answerSet(std::uint32_t id, const std::uint8_t* data, std::size_t size) {
    const TransportAnswer answer = answer_;
    if (answer == TransportAnswer::Silence) {
        return;
    }
    uhid_event reply = eventOfType(UHID_SET_REPORT_REPLY);
    reply.u.set_report_reply.id = id;
    const bool taken = answer != TransportAnswer::Error && model_ != nullptr &&
                       model_->SetFeature(data, size).ok();
    reply.u.set_report_reply.err = taken ? 0 : EIO;
    write(&reply);
    countTransfer();
}

void UhidDevice::countTransfer() {
    ++transfers_;
    bool unplugNow = false;
    {
        std::lock_guard lock(mutex_);
        if (transfersBeforeUnplug_ > 0) {
            unplugNow = --transfersBeforeUnplug_ == 0;
        }
    }
    if (unplugNow) {
        unplug();
    }
}

void UhidDevice::write(const void* event) {
    if (::write(fd_, event, sizeof(uhid_event)) != static_cast<ssize_t>(sizeof(uhid_event))) {
        throw VirlokError(std::string("/dev/uhid: ") + std::strerror(errno));
    }
}

std::uint16_t virlokUhidBus() {
    return BUS_USB;
}

UhidIdentity virlokIdentity() {
    return {virlokUhidBus(), 0xFF4D, 0xF520, "Virlok-18", "", virlokReportDescriptor()};
}

UhidIdentity keyboardIdentity() {
    return {virlokUhidBus(), 0x046D, 0xC31C, "USB Keyboard", "", keyboardReportDescriptor()};
}

}  // namespace virlok
