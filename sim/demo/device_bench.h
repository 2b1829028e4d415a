#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "sim/demo/bench_faults.h"
#include "sim/demo/demo_virlok.h"
#include "sim/hid_backend_sim.h"
#include "sim/plain_hid.h"

namespace virlok {

// The demo's second window, standing in for the user's hands and the device's insides: it plugs
// devices in and out, sets what the Вирлок-18 reports, arms its faults and shows what an update
// left in its memory. It talks only to the simulated devices, never to the program's window.
class DeviceBench : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 250;
    static constexpr int StartLatencyMs = 1;

    // Plugs the Вирлок-18 into `bus` at once, at the start latency; the bus must outlive the
    // bench.
    explicit DeviceBench(SimHidBus& bus, QWidget* parent = nullptr);

    DemoVirlok& virlok() { return *virlok_; }

    // All controls at once, without scrolling.
    QSize sizeHint() const override;

    // Shows the bus's and the device's state now; the bench's timer calls it as well.
    void refresh();

    // The controls, public so that a test drives them as a user would.
    QPushButton* virlokPlug;
    QLabel* virlokState;
    QPushButton* otherPlug;
    QLabel* otherState;
    QSpinBox* batteryRaw;
    QLabel* batteryShown;
    QLineEdit* serial;
    QPushButton* serialApply;
    QSpinBox* latencyMs;
    QComboBox* fault;
    QLabel* faultCountCaption;
    QSpinBox* faultCount;
    QPushButton* arm;
    QPushButton* disarm;
    QLabel* armed;
    QLabel* marker;
    QLabel* program;

private:
    QWidget* createDevicesGroup();
    QWidget* createValuesGroup();
    QWidget* createFaultsGroup();
    QWidget* createMemoryGroup();

    void togglePlug(const std::shared_ptr<SimulatedHid>& device, int& slot);
    void applyBattery(int raw);
    void applySerial();
    void applyLatency(int milliseconds);
    void showFaultCount(int kindIndex);
    void armSelectedFault();
    void disarmAll();
    void showPlugState(int slot, QLabel* state, QPushButton* toggle);
    void showArmed();

    // What was armed since the last disarm, with the count it was armed for, so that the bench
    // can tell a fault that is spent from one never armed.
    struct ArmedFault {
        BenchFault fault;
        int count;
    };

    QWidget* controls_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SimHidBus& bus_;
    std::shared_ptr<DemoVirlok> virlok_ = std::make_shared<DemoVirlok>();
    // Another HID device, a keyboard: the program has to tell it apart from the Вирлок-18 and
    // must not be disturbed by it coming and going.
    std::shared_ptr<PlainHid> other_ = std::make_shared<PlainHid>(0x046D, 0xC31C, "USB Keyboard");
    // 0: not plugged in yet; the bus numbers its slots from 1.
    int virlokSlot_ = 0;
    int otherSlot_ = 0;
    std::vector<ArmedFault> armedFaults_;
    QTimer refreshTimer_;
};

}  // namespace virlok
