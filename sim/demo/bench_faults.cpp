#include "sim/demo/bench_faults.h"

#include <array>

#include "protocol/commands.h"
#include "protocol/image_block.h"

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

// Where a bench fault lands: a device fault on the transfers of one command, or an
// interruption at a block.
struct FaultTarget {
    std::uint8_t command = 0;
    SimFault fault = SimFault::None;
    Interruption interruption = Interruption::None;
};

FaultTarget targetOf(BenchFault fault) {
    switch (fault) {
        case BenchFault::NotReady:
            return {Cmd::WriteBlock, SimFault::NotReady};
        case BenchFault::ReadFailure:
            return {Cmd::WriteBlock, SimFault::GetFails};
        case BenchFault::WrongEcho:
            return {Cmd::WriteBlock, SimFault::WrongEcho};
        case BenchFault::WrongSum:
            return {Cmd::WriteBlock, SimFault::WrongSum};
        case BenchFault::EraseFailure:
            return {Cmd::EraseProgram, SimFault::EraseRefused};
        case BenchFault::InputReport:
            return {.interruption = Interruption::InputReport};
        case BenchFault::UnplugDuringUpdate:
            return {.interruption = Interruption::Unplug};
    }
    return {};
}

}  // namespace

std::span<const BenchFaultKind> benchFaultKinds() {
    return Kinds;
}

void armFault(DemoVirlok& virlok, BenchFault fault, int count) {
    const FaultTarget target = targetOf(fault);
    if (target.interruption != Interruption::None) {
        virlok.interruptAtBlock(target.interruption, count);
    } else {
        virlok.device().scheduleFaultFor(target.command, target.fault, count);
    }
}

int faultLeft(const DemoVirlok& virlok, BenchFault fault) {
    const FaultTarget target = targetOf(fault);
    if (target.interruption != Interruption::None) {
        return virlok.pendingInterruption() == target.interruption
                   ? virlok.blocksBeforeInterruption()
                   : 0;
    }
    return virlok.device().scheduledFaultsFor(target.command, target.fault);
}

void disarmFaults(DemoVirlok& virlok) {
    virlok.device().clearFaults();
    virlok.clearInterruption();
}

}  // namespace virlok
