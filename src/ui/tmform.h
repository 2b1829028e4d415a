#pragma once

// The program is one window, TMForm, a view: its click handlers (tmform_handlers.cpp) post
// requests to the device session, which runs on a thread of its own (SessionThread) with the
// widget-free engine that holds every rule, and the window shows the events the session sends
// back. The window's thread never makes a transfer, so a device that does not answer never
// holds up its event loop. The command line drives the same engine.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/central_settings.h"
#include "engine/session_events.h"
#include "engine/session_thread.h"
#include "image/image_choice.h"
#include "platform/hid/hid_backend.h"
#include "platform/timer.h"
#include "ui/message_list.h"

namespace virlok {

class TMForm : public QWidget, private SessionEvents {
    Q_OBJECT
public:
    // Updates are recorded in `history`; without one, nowhere.
    explicit TMForm(std::unique_ptr<HidBackend> hidBackend,
                    FirmwareChoice firmware = FirmwareChoice::builtIn(),
                    std::shared_ptr<UpdateHistory> history = nullptr, QWidget* parent = nullptr);
    ~TMForm() override;

    // Components, owned by the window.
    QPushButton* B1;
    QLabel* Label1;
    QProgressBar* Pr1;
    MessageList* LB;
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

    // The image an update sends.
    FirmwareChoice Firmware;
    // Where updates are recorded; the serial number field's context menu shows the device's.
    std::shared_ptr<UpdateHistory> History;
    // The central store the history is forwarded to, whose records the history window shows
    // where it is configured.
    std::optional<CentralTarget> Central;

    // The device session: the system's devices, the device in use, the poll, the update and
    // the maintenance sequences, on its own thread.
    SessionThread& session() { return *Session; }

    // Keeps the session from finding devices before completeStart(), for a window whose first
    // paint the system's watch and the device scan would hold up; otherwise they start as soon
    // as the event loop runs.
    void holdStart() { startHeld_ = true; }
    // Appends which image an update sends; the program does so at start.
    void announceFirmware();
    // The start's last steps, once the window has been painted: the companion program's end,
    // the image line and the device scan.
    void completeStart();

    // The history of the device in use (by the serial number shown), in a window of its own;
    // every device's when none is shown. Returns the window, or nothing without a history.
    QWidget* showHistory();

    // What the history's forwarder says (the central store cannot be reached), in the message
    // list; its first line, the server's own words stay on standard error.
    void forwardingNotice(const std::string& text);

    // Event handlers.
    void FormCreate();
    void B1Click();
    void Button1Click();
    void FormClose();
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
    void createComponents();
    void offerHistory();
    void bindClicks();
    void setTextOf(QLabel* label, const QString& text);

    // SessionEvents, shown as they come.
    void line(const QString& text) override;
    void clearLines() override;
    void title(const QString& text) override;
    void status(const QString& text) override;
    void battery(unsigned millivolts, bool low) override;
    void serial(const QString& serial) override;
    void updateEnabled(bool enabled) override;
    void serviceEnabled(bool enabled) override;
    void progressMaximum(int maximum) override;
    void progress(int value) override;
    void notice(const QString& text, const QString& caption) override;
    bool goOnDespiteBattery(const QString& question) override;
    bool goOnWithOlderImage(const QString& question) override;
    void unhandledError(const QString& text) override;
    void updateEnded(UpdateOutcome outcome, const QString& reason) override;

    bool startHeld_ = false;
    SessionThread* Session = nullptr;
};

}  // namespace virlok
