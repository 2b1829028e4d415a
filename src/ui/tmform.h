#pragma once

// The program is one window, TMForm, whose event handlers carry all of its logic. They run
// one at a time on the event thread; only a message box, with its local event loop, lets
// other handlers run in the middle of one.
//
//   platform/  adapters: timers, message boxes, the default error report, the HID controller
//              with its backends (hidapi over hidraw, or the simulated bus), instance guard.
//   device/    the feature report exchange and the command set (DeviceLink, no Qt), and the
//              connection handlers HIDArrival, HIDEnumerate, HIDRemoval, ...
//   monitor/   the status poll, Timer1Timer, with its value rules in status_values.h.
//   update/    the firmware update: B1Click, Timer2Timer, Timer3Timer, the built-in image.
//   service/   the maintenance commands on the buttons below the visible area.
//   ui/        this window's layout, the message list and the arrow-key focus rules.
//   app/       start-up and shutdown: FormCreate, FormClose, the guard, the event loop.
//
// Device traffic is one call of Link.ExchangeCommand per request, on the two persistent
// report buffers of Link; the connection handlers keep Link.ActiveDevice current.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/exchange.h"
#include "platform/hid_backend.h"
#include "platform/hid_controller.h"
#include "platform/timer.h"
#include "ui/message_list.h"
#include "update/update_running.h"

namespace virlok {

class TMForm : public QWidget, private ExchangeHost {
    Q_OBJECT
public:
    explicit TMForm(std::unique_ptr<HidBackend> hidBackend, QWidget* parent = nullptr);
    ~TMForm() override;

    // Components, owned by the window.
    Timer* Timer2;
    Timer* Timer3;
    QPushButton* B1;
    QLabel* Label1;
    QProgressBar* Pr1;
    MessageList* LB;
    HidController* HID;
    Timer* Timer1;
    QLineEdit* E1;
    QPushButton* Button2;
    QPushButton* Button3;
    QLabel* L33;
    QLabel* L3;
    QPushButton* Button1;
    QLabel* L44;
    QLabel* L4;
    QPushButton* Button4;
    QPushButton* B5;
    QPushButton* Button6;
    Timer* Timer4;
    QWidget* Panel1;

    // The device link: report buffers and the device in use.
    DeviceLink Link{*this};

    // Connection state.
    QString ModelText;
    std::uint8_t ModelCode = 0;
    bool SerialRead = false;
    bool ConnectionAnnounced = false;
    bool StatusPolled = false;

    // The image window and the writer's cursor.
    std::int32_t FirstAddress = 0;
    std::int32_t EndAddress = 0;
    std::int32_t WriteAddress = 0;
    // From the erase until the firmware is marked valid or the update stops.
    UpdateRunningFlag UpdateRunning;

    // Event handlers.
    void FormCreate();
    void HIDDeviceChange();
    bool HIDEnumerate(HidDevice& HidDev, int Idx);
    void HIDRemoval(HidDevice& HidDev);
    void Timer1Timer();
    void B1Click();
    void Timer2Timer();
    void Timer3Timer();
    void Button1Click();
    void HIDDeviceCreateError(HidController::CreateError& error);
    void HIDArrival(HidDevice& HidDev);
    void FormClose();
    void HIDDeviceData(HidDevice& HidDev, const std::vector<std::uint8_t>& report);
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void B5Click();
    void Button6Click();
    void Timer4Timer();
    void LBClick();

signals:
    // The window was closed; the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents(std::unique_ptr<HidBackend> hidBackend);
    void createTimers();
    void bindDeviceEvents();
    void bindClicks();
    void setTextOf(QLabel* label, const QString& text);
    void showBattery(unsigned millivolts, bool low);
    void showVersion(std::uint8_t marker);
    bool markFirmware(std::uint8_t marker);
    void stopUpdate();
    void announceStoppedUpdate();
    bool writeBurst();

    // ExchangeHost
    void appendLine(std::string_view line) override;
    void showBox(std::string_view text, std::string_view caption) override;
    void sleepMs(int milliseconds) override;
};

}  // namespace virlok
