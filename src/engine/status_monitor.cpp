// The status poll: every 500 ms the firmware marker, battery, serial number and version.

#include "engine/status_monitor.h"

#include "platform/error.h"
#include "protocol/commands.h"
#include "protocol/device_text.h"

namespace virlok {

namespace {

// Each tick asks the device in use for its marker, battery, serial number and version over one
// link, and passes what it learns to the session events. The link has a single response report, so
// a value is taken from it before the next request goes out. A tick that ends early leaves the
// later values of last_ empty. serial_ outlives the tick: it is dropped when no device is in use
// or when SerialRead has been cleared.
const QString ConnectPrompt = QStringLiteral("Подключите устройство ");
const QString ChargePrompt = QStringLiteral("Зарядите батарею");
const QString CurrentFirmware = QStringLiteral("Текущая версия прошивки ");
const QString ReloadFirmware = QStringLiteral("Перезагрузите прошивку");
const QString ReloadFirmwareVersion = QStringLiteral("Перезагрузите прошивку ");
const QString NoSerial = QStringLiteral("0000");
constexpr std::uint8_t SerialNotReady = 1;

}  // namespace

// The status line shows what a tick ends with, once: held for the tick.
void StatusMonitor::tick() {
    const StatusHold::During held(status_);
    last_ = {};
    connection_.StatusPolled = true;
    if (link_.ActiveDevice == nullptr) {
        serial_.reset();
        showStatus(ConnectPrompt);
        events_.updateEnabled(false);
        return;
    }
    showStatus({});

    std::uint8_t marker = 0;
    try {
        if (!link_.ReadParamBytes(FirmwareMarkerAddress, 1)) {
            last_.markerRead = link_.lastTransfer();
            return;
        }
        marker = link_.ResponseReport[1];
        last_.marker = marker;

        // A failed exchange leaves another command's answer in the buffer: show nothing of it.
        link_.RequestReport[Arg1] = 0x01;
        if (link_.ExchangeCommand(Cmd::ReadBattery, false)) {
            showBattery(batteryReading(rawBattery(link_.ResponseReport)));
        }

        link_.RequestReport[Arg1] = ControlMode::Status;
        link_.ExchangeCommand(Cmd::Control, false);

        if (!connection_.SerialRead) {
            connection_.SerialRead = true;
            serial_.reset();
            const bool read = link_.ExchangeCommand(Cmd::ReadSerial, false);
            if (read && link_.ResponseReport[StatusByte] == SerialNotReady) {
                return;
            }
            if (read) {
                last_.serial = serialText(link_.ResponseReport);
                serial_ = last_.serial;
            }
            events_.serial(read ? QString::fromLatin1(serialText(link_.ResponseReport)) : NoSerial);
        }

        events_.updateEnabled(true);

        link_.RequestReport[Arg1] = 0xFF;
        link_.RequestReport[Arg2] = 0xFF;
        link_.RequestReport[Arg3] = 0xFF;
        // Without an answer there is no version to judge the firmware by.
        if (!link_.ExchangeCommand(Cmd::ReadVersion, false)) {
            return;
        }
    } catch (const VirlokError&) {
        return;
    }
    showVersion(marker);
}

void StatusMonitor::showStatus(const QString& text) {
    last_.status = text;
    status_.show(text);
}

void StatusMonitor::showBattery(const BatteryReading& battery) {
    last_.battery = battery;
    if (battery.low) {
        showStatus(ChargePrompt);
    }
    events_.battery(battery.shownMillivolts, battery.low);
}

// The device hears the same requests whatever its version's characters: the trailer is read
// after every version whose number converts. Only one of a real version's form is shown.
void StatusMonitor::showVersion(std::uint8_t marker) {
    const std::string answered = versionText(link_.ResponseReport);
    if (!versionNumberConverts(answered)) {
        showStatus(ReloadFirmware);
        return;
    }
    last_.version = readVersion(answered);
    if (last_.version) {
        const QString shown = QString::fromStdString(shownDeviceText(*last_.version));
        showStatus((marker == MarkerValid ? CurrentFirmware : ReloadFirmwareVersion) + shown);
    } else {
        showStatus(ReloadFirmware);
    }
    link_.ReadParamBytes(TrailerAddress, 2);
}

}  // namespace virlok
