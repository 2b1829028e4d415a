// The status poll: every 500 ms the firmware marker, battery, serial number and version.

#include "monitor/status_monitor.h"

#include "device/commands.h"
#include "platform/error.h"

namespace virlok {

namespace {

const QString ConnectPrompt = QStringLiteral("Подключите устройство ");
const QString ChargePrompt = QStringLiteral("Зарядите батарею");
const QString CurrentFirmware = QStringLiteral("Текущая версия прошивки ");
const QString ReloadFirmware = QStringLiteral("Перезагрузите прошивку");
// ": the wording names both sizes, the one found and the one expected, through bytesCount().
const QString ReloadFirmwareVersion = QStringLiteral("Перезагрузите прошивку ");
const QString NoSerial = QStringLiteral("0000");
constexpr std::uint8_t SerialNotReady = 1;

}  // namespace

void StatusMonitor::tick() {
    // Each poll starts from an empty result, so one that ends early keeps nothing of the poll
    // before.
    last_ = {};
    Connection.StatusPolled = true;
    if (Link.ActiveDevice == nullptr) {
        showStatus(ConnectPrompt);
        View.enableUpdate(false);
        return;
    }
    // Clears the previous poll's text; a poll that ends early leaves the line empty, or with the
    // charge prompt if the battery was low.
    showStatus({});
    View.switchTimer(EngineTimer::Burst, false);
    View.switchTimer(EngineTimer::Completion, false);

    std::uint8_t marker = 0;
    try {
        if (!Link.ReadParamBytes(FirmwareMarkerAddress, 1)) {
            return;
        }
        // Copied out of the buffer, since the exchanges below reuse it and showVersion() needs the
        // marker after them.
        marker = Link.ResponseReport[1];
        last_.marker = marker;

        // A failed exchange leaves another command's answer in the buffer: show nothing of it.
        Link.RequestReport[Arg1] = 0x01;
        if (Link.ExchangeCommand(Cmd::ReadBattery, false)) {
            showBattery(batteryReading(rawBattery(Link.ResponseReport)));
        }

        Link.RequestReport[Arg1] = ControlMode::Status;
        Link.ExchangeCommand(Cmd::Control, false);

        if (!Connection.SerialRead) {
            // Set before the exchange, so a failed read is not repeated by the next poll while the
            // flag stays set.
            Connection.SerialRead = true;
            const bool read = Link.ExchangeCommand(Cmd::ReadSerial, false);
            if (read && Link.ResponseReport[StatusByte] == SerialNotReady) {
                return;
            }
            if (read) {
                last_.serial = serialText(Link.ResponseReport);
            }
            // After a failed read the window shows 0000, while last_.serial stays as the reset
            // left it.
            View.showSerial(read ? QString::fromLatin1(serialText(Link.ResponseReport)) : NoSerial);
        }

        View.enableUpdate(true);

        Link.RequestReport[Arg1] = 0xFF;
        Link.RequestReport[Arg2] = 0xFF;
        Link.RequestReport[Arg3] = 0xFF;
        // Without an answer there is no version to judge the firmware by.
        if (!Link.ExchangeCommand(Cmd::ReadVersion, false)) {
            return;
        }
    } catch (const VirlokError&) {
        // A link error ends the poll quietly; passed on to the handler guard, it could bring up a
        // box at every poll.
        return;
    }
    showVersion(marker);
}

void StatusMonitor::showStatus(const QString& text) {
    last_.status = text;
    View.showStatus(text);
}

void StatusMonitor::showBattery(const BatteryReading& battery) {
    last_.battery = battery;
    // The prompt shares the status line with showVersion(), which replaces it later in the same
    // poll once the version is answered.
    if (battery.low) {
        showStatus(ChargePrompt);
    }
    View.showBattery(battery.shownMillivolts, battery.low);
}

void StatusMonitor::showVersion(std::uint8_t marker) {
    // Takes the answer to ReadVersion from the shared buffer, so no other exchange may come
    // between the two.
    const std::string version = versionText(Link.ResponseReport);
    if (!versionNumberConverts(version)) {
        showStatus(ReloadFirmware);
        return;
    }
    last_.version = version;
    const QString shown =
        QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size()));
    // For version text 12, a valid marker gives "Текущая версия прошивки 12", any other
    // "Перезагрузите прошивку 12".
    showStatus((marker == MarkerValid ? CurrentFirmware : ReloadFirmwareVersion) + shown);
    Link.ReadParamBytes(TrailerAddress, 2);
}

}  // namespace virlok
