// The status poll: every 500 ms the firmware marker, battery, serial number and version.

#include "device/commands.h"
#include "monitor/status_values.h"
#include "platform/error.h"
#include "ui/tmform.h"

namespace virlok {

namespace {

const QString ConnectPrompt = QStringLiteral("Подключите устройство ");
const QString ChargePrompt = QStringLiteral("Зарядите батарею");
const QString CurrentFirmware = QStringLiteral("Текущая версия прошивки ");
const QString ReloadFirmware = QStringLiteral("Перезагрузите прошивку");
const QString ReloadFirmwareVersion = QStringLiteral("Перезагрузите прошивку ");
const QString NoSerial = QStringLiteral("0000");
constexpr std::uint8_t SerialNotReady = 1;

}  // namespace

void TMForm::Timer1Timer() {
    StatusPolled = true;
    if (Link.ActiveDevice == nullptr) {
        setTextOf(Label1, ConnectPrompt);
        B1->setEnabled(false);
        return;
    }
    setTextOf(Label1, {});
    Timer2->setEnabled(false);
    Timer3->setEnabled(false);

    std::uint8_t marker = 0;
    try {
        if (!Link.ReadParamBytes(FirmwareMarkerAddress, 1)) {
            return;
        }
        marker = Link.ResponseReport[1];

        // A failed exchange leaves another command's answer in the buffer: show nothing of it.
        Link.RequestReport[Arg1] = 0x01;
        if (Link.ExchangeCommand(Cmd::ReadBattery, false)) {
            const BatteryReading battery = batteryReading(rawBattery(Link.ResponseReport));
            showBattery(battery.shownMillivolts, battery.low);
        }

        Link.RequestReport[Arg1] = ControlMode::Status;
        Link.ExchangeCommand(Cmd::Control, false);

        if (!SerialRead) {
            SerialRead = true;
            const bool read = Link.ExchangeCommand(Cmd::ReadSerial, false);
            if (read && Link.ResponseReport[StatusByte] == SerialNotReady) {
                return;
            }
            E1->setText(read ? QString::fromLatin1(serialText(Link.ResponseReport)) : NoSerial);
        }

        B1->setEnabled(true);

        Link.RequestReport[Arg1] = 0xFF;
        Link.RequestReport[Arg2] = 0xFF;
        Link.RequestReport[Arg3] = 0xFF;
        // Without an answer there is no version to judge the firmware by.
        if (!Link.ExchangeCommand(Cmd::ReadVersion, false)) {
            return;
        }
    } catch (const VirlokError&) {
        return;
    }
    showVersion(marker);
}

void TMForm::showBattery(unsigned millivolts, bool low) {
    if (low) {
        setTextOf(Label1, ChargePrompt);
    }
    // The warning stays in sight after the version line replaces it in Label1.
    L3->setStyleSheet(low ? QStringLiteral("color: red") : QString());
    setTextOf(L3, QString::number(millivolts) + "мВ");
}

void TMForm::showVersion(std::uint8_t marker) {
    const std::string version = versionText(Link.ResponseReport);
    if (!versionNumberConverts(version)) {
        setTextOf(Label1, ReloadFirmware);
        return;
    }
    const QString shown =
        QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size()));
    setTextOf(Label1, (marker == MarkerValid ? CurrentFirmware : ReloadFirmwareVersion) + shown);
    Link.ReadParamBytes(TrailerAddress, 2);
}

}  // namespace virlok
