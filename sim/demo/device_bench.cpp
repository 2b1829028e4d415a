/*
 * Builds a window of controls around a simulated Вирлок-18 and a second device, and turns their
 * signals into calls on the device or the bus. The create methods make the controls and wire them
 * up; the constructor then pushes the starting values to the device by hand and plugs it in. What
 * comes back is polled: a timer calls refresh, which reads plug state, memory and remaining faults
 * anew. Between calls the bench itself keeps just the slots and the list of armed faults.
 */
#include "sim/demo/device_bench.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "protocol/commands.h"
#include "protocol/status_values.h"
#include "sim/demo/bench_faults.h"
#include "sim/demo/bench_values.h"

namespace virlok {

namespace {

// What the window shows as the serial number of the demo's device.
constexpr char StartSerialText[] = "180000000000000000012345";
constexpr int MostLatencyMs = 100;
constexpr int MostFaultCount = 100'000;

const QString Plugged = QStringLiteral("подключено");
const QString Unplugged = QStringLiteral("отключено");
const QString NothingArmed = QStringLiteral("Ничего не взведено");

// Marker 10 gives "10 (0x0A)": two digits at least, and upper-cased before they are put in, so
// that the x of the prefix stays small.
QString markerText(std::uint8_t marker) {
    const int value = marker;
    return QStringLiteral("%1 (0x%2)")
        .arg(value)
        .arg(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
}

QString millivoltsText(int raw) {
    return QStringLiteral("= %1 мВ").arg(
        batteryReading(static_cast<std::uint16_t>(raw)).shownMillivolts);
}

const BenchFaultKind& faultKind(int index) {
    return benchFaultKinds()[static_cast<std::size_t>(index)];
}

// The fault must be one the table lists, since the search result is dereferenced as it is. The
// faults asked for in this file were all taken from the table by index.
const BenchFaultKind& faultKind(BenchFault fault) {
    const auto kinds = benchFaultKinds();
    return *std::find_if(kinds.begin(), kinds.end(),
                         [fault](const BenchFaultKind& kind) { return kind.fault == fault; });
}

// A fault partly spent still counts as armed: the next update meets the rest of it.
QString armedLine(const BenchFaultKind& kind, int count, int left) {
    const QString unit = kind.atBlock ? QStringLiteral("блоков:") : QStringLiteral("раз:");
    const QString name = QString::fromUtf8(kind.name);
    if (left == 0) {
        return QStringLiteral("Сработало: %1 (%2 %3)").arg(name, unit, QString::number(count));
    }
    // Armed for 5 with 5 left, the line gives the count alone; with 2 left it falls through to the
    // form that also names the remainder.
    if (left == count) {
        return QStringLiteral("Взведено: %1 (%2 %3)").arg(name, unit, QString::number(count));
    }
    return QStringLiteral("Взведено: %1 (%2 %3, осталось: %4)")
        .arg(name, unit, QString::number(count), QString::number(left));
}

}  // namespace

DeviceBench::DeviceBench(SimHidBus& bus, QWidget* parent) : QWidget(parent, Qt::Window), bus_(bus) {
    setWindowTitle(QStringLiteral("Стенд: имитация Вирлок-18"));
    // On a small screen the demo gives the bench less room than its controls need: they scroll.
    controls_ = new QWidget(this);
    auto* layout = new QVBoxLayout(controls_);
    layout->addWidget(createDevicesGroup());
    layout->addWidget(createValuesGroup());
    layout->addWidget(createFaultsGroup());
    layout->addWidget(createMemoryGroup());
    layout->addStretch();
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(controls_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // The controls got their starting values before their signals were connected, so the device
    // has not heard of them yet. They go in before the plug, because plugging notifies the bus's
    // watchers at once and these may read the device straight away.
    applyBattery(batteryRaw->value());
    applySerial();
    applyLatency(latencyMs->value());
    virlokSlot_ = bus_.plug(virlok_);
    refresh();

    refreshTimer_.setInterval(RefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &DeviceBench::refresh);
    refreshTimer_.start();
}

// Asked of the inner widget, because a QScrollArea caps its own hint and would make the bench open
// smaller than its controls.
QSize DeviceBench::sizeHint() const {
    return controls_->sizeHint();
}

QWidget* DeviceBench::createDevicesGroup() {
    auto* group = new QGroupBox(QStringLiteral("Устройства"), this);
    auto* grid = new QGridLayout(group);
    virlokState = new QLabel(group);
    virlokPlug = new QPushButton(group);
    otherState = new QLabel(group);
    otherPlug = new QPushButton(group);
    grid->addWidget(new QLabel(QStringLiteral("Вирлок-18"), group), 0, 0);
    grid->addWidget(virlokState, 0, 1);
    grid->addWidget(virlokPlug, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Другое HID-устройство (клавиатура)"), group), 1, 0);
    grid->addWidget(otherState, 1, 1);
    grid->addWidget(otherPlug, 1, 2);
    // The slot member goes in by reference: togglePlug writes the new number back into it on every
    // plug.
    connect(virlokPlug, &QPushButton::clicked, this, [this] { togglePlug(virlok_, virlokSlot_); });
    connect(otherPlug, &QPushButton::clicked, this, [this] { togglePlug(other_, otherSlot_); });
    return group;
}

QWidget* DeviceBench::createValuesGroup() {
    auto* group = new QGroupBox(QStringLiteral("Что сообщает Вирлок-18"), this);
    auto* grid = new QGridLayout(group);

    batteryRaw = new QSpinBox(group);
    batteryRaw->setRange(0, 0xFFFF);
    batteryRaw->setValue(VirlokDevice::DefaultBatteryRaw);
    batteryShown = new QLabel(group);
    grid->addWidget(new QLabel(QStringLiteral("Батарейка, сырое значение:"), group), 0, 0);
    grid->addWidget(batteryRaw, 0, 1);
    grid->addWidget(batteryShown, 0, 2);
    // Connected after setValue, so building the group does not call applyBattery; the constructor
    // does that once.
    connect(batteryRaw, &QSpinBox::valueChanged, this, &DeviceBench::applyBattery);

    serial = new QLineEdit(QString::fromLatin1(StartSerialText), group);
    serial->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{24}")), serial));
    // Room for every digit and the cursor.
    serial->setMinimumWidth(serial->fontMetrics().horizontalAdvance(QString(26, QLatin1Char('0'))));
    serialApply = new QPushButton(QStringLiteral("Задать"), group);
    grid->addWidget(new QLabel(QStringLiteral("Серийный номер:"), group), 1, 0);
    grid->addWidget(serial, 1, 1);
    grid->addWidget(serialApply, 1, 2);
    auto* serialHint = new QLabel(
        QStringLiteral("24 цифры, как в окне; окно прочтёт номер при подключении"), group);
    grid->addWidget(serialHint, 2, 0, 1, 3);
    // The validator lets a shorter text stand while it is being typed, so the button is held off
    // until all 24 digits are there.
    connect(serial, &QLineEdit::textChanged, this,
            [this] { serialApply->setEnabled(serial->hasAcceptableInput()); });
    connect(serialApply, &QPushButton::clicked, this, &DeviceBench::applySerial);

    latencyMs = new QSpinBox(group);
    latencyMs->setRange(0, MostLatencyMs);
    latencyMs->setSuffix(QStringLiteral(" мс"));
    latencyMs->setValue(StartLatencyMs);
    grid->addWidget(new QLabel(QStringLiteral("Время одного обмена:"), group), 3, 0);
    grid->addWidget(latencyMs, 3, 1);
    connect(latencyMs, &QSpinBox::valueChanged, this, &DeviceBench::applyLatency);
    return group;
}

QWidget* DeviceBench::createFaultsGroup() {
    auto* group = new QGroupBox(QStringLiteral("Сбой при следующей прошивке"), this);
    auto* grid = new QGridLayout(group);

    fault = new QComboBox(group);
    for (const BenchFaultKind& kind : benchFaultKinds()) {
        fault->addItem(QString::fromUtf8(kind.name));
    }
    faultCountCaption = new QLabel(group);
    faultCount = new QSpinBox(group);
    // The minimum of 1 matters for the faults that strike at a block: a count of 0 would clear the
    // interruption instead of arming it.
    faultCount->setRange(1, MostFaultCount);
    grid->addWidget(new QLabel(QStringLiteral("Сбой:"), group), 0, 0);
    grid->addWidget(fault, 0, 1, 1, 2);
    grid->addWidget(faultCountCaption, 1, 0);
    grid->addWidget(faultCount, 1, 1);
    connect(fault, &QComboBox::currentIndexChanged, this, &DeviceBench::showFaultCount);
    // The combo box chose its first entry while it was being filled, before the signal was
    // connected, so the caption and count are set here by hand. Both widgets must exist by now.
    showFaultCount(fault->currentIndex());

    arm = new QPushButton(QStringLiteral("Взвести"), group);
    disarm = new QPushButton(QStringLiteral("Снять все"), group);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(arm);
    buttons->addWidget(disarm);
    grid->addLayout(buttons, 2, 0, 1, 3);
    armed = new QLabel(NothingArmed, group);
    grid->addWidget(armed, 3, 0, 1, 3);
    connect(arm, &QPushButton::clicked, this, &DeviceBench::armSelectedFault);
    connect(disarm, &QPushButton::clicked, this, &DeviceBench::disarmAll);
    return group;
}

QWidget* DeviceBench::createMemoryGroup() {
    auto* group = new QGroupBox(QStringLiteral("Память Вирлок-18"), this);
    auto* grid = new QGridLayout(group);
    marker = new QLabel(group);
    program = new QLabel(group);
    grid->addWidget(new QLabel(QStringLiteral("Метка прошивки (параметр 254):"), group), 0, 0);
    grid->addWidget(marker, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Память программ 0x4000..0x1FFFF:"), group), 1, 0);
    grid->addWidget(program, 1, 1);
    return group;
}

// Nothing tells the bench that an update has changed the device or that a device has gone, so
// everything shown is read again on each call. It changes no device state and can be called at any
// moment after construction.
void DeviceBench::refresh() {
    showPlugState(virlokSlot_, virlokState, virlokPlug);
    showPlugState(otherSlot_, otherState, otherPlug);
    const VirlokDevice& device = virlok_->device();
    marker->setText(markerText(device.paramByte(FirmwareMarkerAddress)));
    program->setText(programMatchesImage(device) ? QStringLiteral("совпадает с образом")
                                                 : QStringLiteral("не совпадает с образом"));
    showArmed();
}

// The label names the present state and the button the opposite action. A slot still at 0 is
// unknown to the bus and so shows as unplugged.
void DeviceBench::showPlugState(int slot, QLabel* state, QPushButton* toggle) {
    const bool plugged = bus_.isPlugged(slot);
    state->setText(plugged ? Plugged : Unplugged);
    toggle->setText(plugged ? QStringLiteral("Отключить") : QStringLiteral("Подключить"));
}

// After an unplug the old number stays in `slot`, but the bus has dropped it and reports it as not
// plugged, so the next click plugs in again under a new number. A first device in slot 1, pulled
// and put back with nothing else plugged between, ends up in slot 2.
void DeviceBench::togglePlug(const std::shared_ptr<SimulatedHid>& device, int& slot) {
    if (bus_.isPlugged(slot)) {
        bus_.unplug(slot);
    } else {
        slot = bus_.plug(device);
    }
    refresh();
}

void DeviceBench::applyBattery(int raw) {
    // The spin box keeps the value within 0..0xFFFF, so the cast loses nothing.
    virlok_->device().setBatteryRaw(static_cast<std::uint16_t>(raw));
    batteryShown->setText(millivoltsText(raw));
}

void DeviceBench::applySerial() {
    // Text that does not parse leaves the device with the serial it had.
    if (const auto bytes = serialFromShownText(serial->text().toStdString())) {
        virlok_->device().setSerial(*bytes);
    }
}

void DeviceBench::applyLatency(int milliseconds) {
    virlok_->device().setLatency(std::chrono::milliseconds(milliseconds));
}

void DeviceBench::showFaultCount(int kindIndex) {
    const BenchFaultKind& kind = faultKind(kindIndex);
    faultCountCaption->setText(kind.atBlock ? QStringLiteral("Через сколько блоков:")
                                            : QStringLiteral("Сколько раз подряд:"));
    // Choosing another fault replaces a count the user has typed, since the same number means
    // blocks for one kind and repetitions for another.
    faultCount->setValue(kind.defaultCount);
}

void DeviceBench::armSelectedFault() {
    const BenchFaultKind& kind = faultKind(fault->currentIndex());
    armFault(*virlok_, kind.fault, faultCount->value());
    // The device adds to what is left of the same fault and puts one interruption in place of
    // the other; the list follows it.
    std::erase_if(armedFaults_, [&kind](const ArmedFault& earlier) {
        return earlier.fault == kind.fault || (kind.atBlock && faultKind(earlier.fault).atBlock);
    });
    // The count is read back from the device, not taken from the spin box: with 2 left and 3 more
    // armed it is 5, so the line starts again as fully armed. The old entry was erased first,
    // which keeps one line per fault and one at most for the interruptions.
    armedFaults_.push_back({kind.fault, faultLeft(*virlok_, kind.fault)});
    showArmed();
}

// The list has to be emptied along with the device: an entry left behind would find nothing
// remaining and be shown as a fault that had struck.
void DeviceBench::disarmAll() {
    disarmFaults(*virlok_);
    armedFaults_.clear();
    showArmed();
}

// What is left is asked of the device each time, so the timer's refresh alone moves a line from
// armed, through partly spent, to struck.
void DeviceBench::showArmed() {
    QStringList lines;
    for (const ArmedFault& armedFault : armedFaults_) {
        lines.append(armedLine(faultKind(armedFault.fault), armedFault.count,
                               faultLeft(*virlok_, armedFault.fault)));
    }
    armed->setText(lines.isEmpty() ? NothingArmed : lines.join(QLatin1Char('\n')));
}

}  // namespace virlok
