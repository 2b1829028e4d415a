#include "sim/demo/bench_faults.h"

#include <array>

#include "device/commands.h"
#include "update/image_block.h"

namespace virlok {

namespace {

constexpr int HalfTheImage = ImageSize / BlockSize / 2;

// Three busy answers or three failed reads end an exchange, four echo mismatches end a
// verified one; a wrong sum and a refused erase end the update at once.
constexpr std::array Kinds = {
    BenchFaultKind{BenchFault::NotReady, "Не готово", false, 3},
    BenchFaultKind{BenchFault::ReadFailure, "Сбой чтения", false, 3},
    BenchFaultKind{BenchFault::WrongEcho, "Неверное эхо", false, 4},
    BenchFaultKind{BenchFault::WrongSum, "Неверная сумма блока", false, 1},
    BenchFaultKind{BenchFault::EraseFailure, "Сбой очистки", false, 1},
    BenchFaultKind{BenchFault::InputReport, "Входной отчёт", true, HalfTheImage},
    BenchFaultKind{BenchFault::UnplugDuringUpdate, "Отключение во время прошивки", true,
                   HalfTheImage},
};

}  // namespace

std::span<const BenchFaultKind> benchFaultKinds() {
    return Kinds;
}

void armFault(DemoVirlok& virlok, BenchFault fault, int count) {
    VirlokDevice& device = virlok.device();
    switch (fault) {
        case BenchFault::NotReady:
            device.scheduleFaultFor(Cmd::WriteBlock, SimFault::NotReady, count);
            break;
        case BenchFault::ReadFailure:
            device.scheduleFaultFor(Cmd::WriteBlock, SimFault::GetFails, count);
            break;
        case BenchFault::WrongEcho:
            device.scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongEcho, count);
            break;
        case BenchFault::WrongSum:
            device.scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum, count);
            break;
        case BenchFault::EraseFailure:
            device.scheduleFaultFor(Cmd::EraseProgram, SimFault::EraseRefused, count);
            break;
        case BenchFault::InputReport:
            virlok.interruptAtBlock(Interruption::InputReport, count);
            break;
        case BenchFault::UnplugDuringUpdate:
            virlok.interruptAtBlock(Interruption::Unplug, count);
            break;
    }
}

void disarmFaults(DemoVirlok& virlok) {
    virlok.device().clearFaults();
    virlok.clearInterruption();
}

}  // namespace virlok
