#pragma once

#include <span>

#include "sim/demo/demo_virlok.h"

namespace virlok {

// The faults the device bench can arm. Each is aimed at the transfers where the program shows
// it: the block writes of an update, or the erase that starts one. Poll ticks in the meantime
// leave it armed.
enum class BenchFault {
    NotReady,
    ReadFailure,
    WrongEcho,
    WrongSum,
    EraseFailure,
    InputReport,
    UnplugDuringUpdate,
};

struct BenchFaultKind {
    BenchFault fault;
    const char* name;
    // The count is the block at which it happens rather than how many transfers it spoils.
    bool atBlock;
    // The least that the program does not get over, or half the image for the two at a block.
    int defaultCount;
};

// In the order the bench lists them.
std::span<const BenchFaultKind> benchFaultKinds();

void armFault(DemoVirlok& virlok, BenchFault fault, int count);
// What is left of an armed fault: transfers it has still to spoil, or blocks until it happens;
// 0 once it has run its course or was never armed. Arming an interruption replaces the other
// one, which is then left at 0.
int faultLeft(const DemoVirlok& virlok, BenchFault fault);
// Drops every armed fault, interruptions included.
void disarmFaults(DemoVirlok& virlok);

}  // namespace virlok
