#include "ui/tmform.h"

#include <QCloseEvent>
#include <QMenu>
#include <utility>

#include "engine/update_texts.h"
#include "platform/error.h"
#include "platform/handler_guard.h"
#include "platform/message_box.h"
#include "ui/accessibility.h"
#include "ui/focus_navigation.h"
#include "ui/focus_return.h"
#include "ui/fonts.h"
#include "ui/history_window.h"
#include "ui/message_log.h"

namespace virlok {

namespace {

constexpr int ClientWidth = 568;
// Controls placed lower than this, such as Button4 at 199 or L4 at 274, exist but fall outside the
// visible area.
constexpr int ClientHeight = 170;

// Plain text: the status line carries what a device answered, and no markup of its own may be
// taken for rich text. A label is sized when it is given its text: sized empty, it would load its
// font before the window is first drawn, where it shows nothing.
QLabel* makeLabel(QWidget* parent, int left, int top, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(left, top, 0, 0);
    label->setFont(font);
    return label;
}

QPushButton* makeButton(QWidget* parent, QRect geometry, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    // Reached by the arrow keys and by a click, not by Tab; Enter presses it like Space.
    button->setFocusPolicy(Qt::ClickFocus);
    button->setAutoDefault(true);
    return button;
}

}  // namespace

TMForm::TMForm(std::unique_ptr<HidBackend> hidBackend, FirmwareChoice firmware,
               std::shared_ptr<UpdateHistory> history, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Firmware(std::move(firmware)),
      History(std::move(history)) {
    exposeWindowsAsFrames();
    loadWindowFonts();
    setFont(tahomaFont(11));
    setFixedSize(ClientWidth, ClientHeight);
    createComponents();
    describeForAssistiveTechnology(*this);
    // An update disables B1; its end gives the focus back for Space to start the next.
    new FocusReturn(B1);
    // Timer4Timer switches the timer off before doing its work, so each enabling leads to one run.
    Timer4 = new Timer(
        1000, false, [this] { guarded([this] { Timer4Timer(); }); }, this);
    bindClicks();
    offerHistory();
    FormCreate();
    SessionSetup setup;
    setup.image = Firmware.forUpdate();
    // Taken after FormCreate, so a title set there is the one the session gets.
    setup.modelText = windowTitle();
    // Has to be asked before hidBackend is moved into the session below, which leaves the pointer
    // null.
    setup.simulated = hidBackend->simulated();
    setup.history = History;
    setup.face = "window";
    Session = new SessionThread(std::move(hidBackend), std::move(setup), *this, this);
    // The queued call runs after the constructor has returned, so a holdStart() made right after
    // construction still takes effect. With `this` as context, Qt drops the call if the window is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!startHeld_) {
                Session->start();
            }
        },
        Qt::QueuedConnection);
}

// Once ~QWidget runs, this class's members and event overrides are gone, so the session that
// refers to them must end here. Session becomes null before the deletion begins.
TMForm::~TMForm() {
    // The session goes first: the events it still sends are the window's to drop.
    delete std::exchange(Session, nullptr);
}

void TMForm::createComponents() {
    Label1 = makeLabel(this, 11, 70, sansSerifBoldFont(16));
    L33 = makeLabel(this, 8, 107, tahomaFont(16, true));
    L3 = makeLabel(this, 280, 129, tahomaFont(20, true));
    L44 = makeLabel(this, 280, 107, tahomaFont(16, true));
    L4 = makeLabel(this, 10, 274, tahomaFont(16));

    B1 = makeButton(this, {8, 5, 370, 42}, {});
    B1->setFont(sansSerifBoldFont(13));
    // Replaces makeButton's click-only policy, which makes B1 the button that Tab reaches.
    B1->setFocusPolicy(Qt::StrongFocus);
    B1->setEnabled(false);

    Pr1 = new QProgressBar(this);
    Pr1->setGeometry(8, 53, 370, 16);
    Pr1->setRange(0, 127);
    Pr1->setValue(0);
    Pr1->setTextVisible(false);

    E1 = new QLineEdit(this);
    E1->setGeometry(8, 129, 257, 21);
    E1->setFocusPolicy(Qt::ClickFocus);

    Button2 = makeButton(this, {8, 243, 135, 25}, "Стереть чип");
    Button3 = makeButton(this, {8, 289, 134, 25}, "Сереть биты опций");
    Button3->setVisible(false);
    Button4 = makeButton(this, {173, 199, 133, 25}, "Запись номера");
    B5 = makeButton(this, {8, 199, 135, 25}, "стереть биты записи");
    Button6 = makeButton(this, {173, 243, 133, 25}, "Button6");
    Button6->setVisible(false);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(381, 0, 187, ClientHeight);
    LB = new MessageList(Panel1);
    LB->setGeometry(0, 0, 187, 145);
    LB->setFont(tahomaFont(12));
    LB->setFocusPolicy(Qt::ClickFocus);
    Button1 = makeButton(Panel1, {0, 145, 187, 25}, {});

    // The list gives the walking order: Right from B1 goes to Pr1, Left wraps from index 0 to (0 +
    // 8) % 9 = 8, Panel1. E1 is listed but gets no filter, so arrows can enter it and then move
    // its text cursor.
    auto* windowArrows =
        new ArrowKeyNavigation({B1, Pr1, E1, Button2, Button3, Button4, B5, Button6, Panel1}, this);
    for (QWidget* control : {static_cast<QWidget*>(B1), static_cast<QWidget*>(Pr1), Panel1,
                             static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                             static_cast<QWidget*>(Button4), static_cast<QWidget*>(B5),
                             static_cast<QWidget*>(Button6)}) {
        control->installEventFilter(windowArrows);
    }
    auto* panelArrows = new ArrowKeyNavigation({LB, Button1}, this);
    Button1->installEventFilter(panelArrows);
}

void TMForm::bindClicks() {
    // The inner lambdas copy `click` because they outlive this function.
    const auto bind = [this](QPushButton* button, void (TMForm::*click)()) {
        connect(button, &QPushButton::clicked, this,
                [this, click] { guarded([this, click] { (this->*click)(); }); });
    };
    bind(B1, &TMForm::B1Click);
    bind(Button1, &TMForm::Button1Click);
    bind(Button2, &TMForm::Button2Click);
    bind(Button3, &TMForm::Button3Click);
    bind(Button4, &TMForm::Button4Click);
    bind(B5, &TMForm::B5Click);
    bind(Button6, &TMForm::Button6Click);
    connect(LB, &QListWidget::itemClicked, this, [this] { guarded([this] { LBClick(); }); });
}

// The serial number field's context menu (a right click, Shift+F10, the menu key) offers the
// device's history beside what a field's menu always offers.
void TMForm::offerHistory() {
    E1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(E1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Qt hands ownership of this menu to the caller, and popup returns at once, so the menu
        // deletes itself on closing.
        QMenu* menu = E1->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* history = menu->addAction(QStringLiteral("История обновлений устройства…"));
        history->setEnabled(History != nullptr);
        connect(history, &QAction::triggered, this, [this] { guarded([this] { showHistory(); }); });
        menu->popup(E1->mapToGlobal(at));
    });
}

QWidget* TMForm::showHistory() {
    if (!History) {
        return nullptr;
    }
    const QString shown = E1->text();
    std::optional<std::string> serial;
    // An empty field and "0000" both count as no serial number, which leaves the filter unset and
    // lists every device.
    if (!shown.isEmpty() && shown != QStringLiteral("0000")) {
        serial = shown.toStdString();
    }
    auto* window = new HistoryWindow(*History, serial, this);
    // Blocks input to this window only; show returns at once, so session events keep arriving
    // meanwhile.
    window->setWindowModality(Qt::WindowModal);
    window->show();
    return window;
}

void TMForm::closeEvent(QCloseEvent* event) {
    guarded([this] { FormClose(); });
    event->accept();
    emit closed();
}

// The labels are in no layout, so without adjustSize a longer text would be cut at the old width.
void TMForm::setTextOf(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

void TMForm::line(const QString& text) {
    LB->append(text);
}

void TMForm::notice(const QString& text, const QString& caption) {
    showMessageBox(text, caption);
}

void TMForm::clearLines() {
    LB->clearLines();
}

void TMForm::title(const QString& text) {
    setWindowTitle(text);
}

void TMForm::status(const QString& text) {
    setTextOf(Label1, text);
}

void TMForm::battery(unsigned millivolts, bool low) {
    // The warning stays in sight after the version line replaces it in Label1.
    L3->setStyleSheet(low ? QStringLiteral("color: red") : QString());
    setTextOf(L3, QString::number(millivolts) + "мВ");
}

// showHistory reads this field back as its filter, so its text decides whose history opens.
void TMForm::serial(const QString& serial) {
    E1->setText(serial);
}

// Switching B1 off and on again is also what triggers the FocusReturn made in the constructor.
void TMForm::updateEnabled(bool enabled) {
    B1->setEnabled(enabled);
}

// Disabled, the buttons take neither a key, a click nor a screen reader's press.
void TMForm::serviceEnabled(bool enabled) {
    for (QPushButton* button : {Button2, Button3, Button4, B5, Button6}) {
        button->setEnabled(enabled);
    }
}

bool TMForm::goOnDespiteBattery(const QString& question) {
    return askYesNo(question, UpdateLabelText);
}

bool TMForm::goOnWithOlderImage(const QString& question) {
    return askYesNo(question, UpdateLabelText);
}

// The error arrives as plain text and is wrapped again because reportUnhandled is given an
// exception object.
void TMForm::unhandledError(const QString& text) {
    reportUnhandled(VirlokError(text.toStdString()));
}

// The message list keeps its own lines; the journal is told why the device failed too.
void TMForm::updateEnded(UpdateOutcome /*outcome*/, const QString& reason) {
    // An empty reason logs nothing. The line bypasses LB->append, which would show it in the list
    // as well.
    if (!reason.isEmpty()) {
        logMessageLine(QStringLiteral("Обновление прервано: ") + reason);
    }
}

// Qt resets the bar when the new maximum lies below its current value.
void TMForm::progressMaximum(int maximum) {
    Pr1->setMaximum(maximum);
}

// Qt ignores a value outside the range: with the initial maximum of 127, a 128 leaves the bar
// unchanged, so a larger maximum must arrive first.
void TMForm::progress(int value) {
    Pr1->setValue(value);
}

}  // namespace virlok
