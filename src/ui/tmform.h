#pragma once

// The program is one window, TMForm, whose event handlers (tmform_handlers.cpp) forward to a
// widget-free engine (ConnectionTracker, StatusMonitor, UpdateEngine, ServiceSequences) that
// reports through EngineReport and holds every rule; the command line drives the same engine.
// The handlers run one at a time on the event thread; only a message box, with its local event
// loop, lets other handlers run in the middle of one.
//
// Device traffic is one call of Link.ExchangeCommand per request, on the two persistent
// report buffers of Link; the connection tracking (Tracker) keeps Link.ActiveDevice current.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/connection_state.h"
#include "engine/connection_tracker.h"
#include "engine/engine_report.h"
#include "engine/service_sequences.h"
#include "engine/status_monitor.h"
#include "engine/update_engine.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/hid_controller.h"
#include "platform/timer.h"
#include "protocol/exchange.h"
#include "ui/message_list.h"
#include "ui/status_hold.h"

namespace virlok {

class TMForm : public QWidget, private EngineReport {
    Q_OBJECT
public:
    explicit TMForm(std::unique_ptr<HidBackend> hidBackend,
                    FirmwareChoice firmware = FirmwareChoice::builtIn(), QWidget* parent = nullptr);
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
    ConnectionState Connection;
    QString& ModelText = Connection.ModelText;
    std::uint8_t& ModelCode = Connection.ModelCode;
    bool& SerialRead = Connection.SerialRead;
    bool& ConnectionAnnounced = Connection.ConnectionAnnounced;
    bool& StatusPolled = Connection.StatusPolled;

    // The image an update sends.
    FirmwareChoice Firmware;

private:
    const bool devicesSimulated_;

public:
    // The engine behind the handlers: poll, update, service sequences and which device is in
    // use.
    StatusMonitor Monitor{Link, Connection, *this};
    UpdateEngine Update{Link, Connection, *this, Monitor, Firmware.forUpdate()};
    ServiceSequences Service{Link, Connection, *this, Update};
    ConnectionTracker Tracker{Link,   Connection,        *this,
                              Update, devicesSimulated_, [this] { HID->Enumerate(); }};

    // The image window and the writer's cursor.
    std::int32_t& FirstAddress = Update.FirstAddress;
    std::int32_t& EndAddress = Update.EndAddress;
    std::int32_t& WriteAddress = Update.WriteAddress;

    // Appends which image an update sends; the program does so at start.
    void announceFirmware();
    // The start's last steps, once the window has been painted: the companion program's end,
    // the image line and the device scan (the controller's start held back until then).
    void completeStart();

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
    // Reserves a matching device for the program, or says why it cannot be.
    Reservation reserve(HidDevice& HidDev);

    // Label1's text, held for each poll tick.
    StatusHold status_{[this](const QString& text) { setTextOf(Label1, text); }};

    // EngineReport
    void appendLine(std::string_view line) override;
    void showBox(std::string_view text, std::string_view caption) override;
    void sleepMs(int milliseconds) override;
    void clearLines() override;
    void showTitle(const QString& title) override;
    void showStatus(const QString& text) override;
    void showBattery(unsigned millivolts, bool low) override;
    void showSerial(const QString& serial) override;
    void enableUpdate(bool enabled) override;
    void enableService(bool enabled) override;
    bool goOnDespiteBattery(const QString& question) override;
    void setProgressMaximum(int maximum) override;
    void setProgress(int value) override;
    void switchTimer(EngineTimer timer, bool on) override;
};

}  // namespace virlok
