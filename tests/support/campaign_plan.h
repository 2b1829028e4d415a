#pragma once

// What one run of the fault campaign (campaign_test.cpp) does, drawn from its seed: the fault
// mix, faults aimed at the update's commands, events at points of the traffic, and what an
// earlier update left in the device.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"

namespace virlok::test {

// A clean update is some 7200 exchanges, twice as many transfers.
inline constexpr std::uint64_t UpdateTransfers = 15000;

inline constexpr std::array MixableFaults = {
    SimFault::SetFails,  SimFault::GetFails, SimFault::NotReady,    SimFault::StatusIsCommand,
    SimFault::WrongEcho, SimFault::WrongSum, SimFault::EraseRefused};
inline constexpr std::array UpdateCommands = {Cmd::PrepareUpdate, Cmd::EraseProgram,
                                              Cmd::WriteParam, Cmd::WriteBlock};

inline const char* nameOf(SimFault fault) {
    switch (fault) {
        case SimFault::None:
            return "none";
        case SimFault::SetFails:
            return "set fails";
        case SimFault::GetFails:
            return "get fails";
        case SimFault::NotReady:
            return "not ready";
        case SimFault::StatusIsCommand:
            return "status is command";
        case SimFault::WrongEcho:
            return "wrong echo";
        case SimFault::WrongSum:
            return "wrong sum";
        case SimFault::EraseRefused:
            return "erase refused";
        case SimFault::WrongLength:
            return "wrong length";
        case SimFault::Unplugged:
            return "after unplug";
    }
    return "?";
}

// Draws straight from the engine, so that a seed means the same plan with every standard
// library.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t raw() { return engine_(); }
    std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    bool chance(double probability) { return unit() < probability; }
    double logUniform(double low, double high) { return low * std::pow(high / low, unit()); }

private:
    std::mt19937_64 engine_;
};

enum class Event : std::uint8_t {
    UnplugDevice,
    UnplugOther,
    PlugOther,
    InputReport,
    ReportLengthChange,
    // Another Вирлок-18, never the one being updated, and a keyboard coming back.
    PlugSecond,
    UnplugSecond,
    ReplugSecond,
    InputReportFromSecond,
    ReplugKeyboard,
};
inline constexpr std::array AllEvents = {
    Event::UnplugDevice,          Event::UnplugOther,   Event::PlugOther,    Event::InputReport,
    Event::ReportLengthChange,    Event::PlugSecond,    Event::UnplugSecond, Event::ReplugSecond,
    Event::InputReportFromSecond, Event::ReplugKeyboard};
inline constexpr double EventChance = 0.15;

inline const char* nameOf(Event event) {
    switch (event) {
        case Event::UnplugDevice:
            return "device unplugged";
        case Event::UnplugOther:
            return "keyboard unplugged";
        case Event::PlugOther:
            return "mouse plugged in";
        case Event::InputReport:
            return "input report";
        case Event::ReportLengthChange:
            return "feature length 64";
        case Event::PlugSecond:
            return "second Вирлок-18 plugged in";
        case Event::UnplugSecond:
            return "second Вирлок-18 unplugged";
        case Event::ReplugSecond:
            return "second Вирлок-18 replugged";
        case Event::InputReportFromSecond:
            return "input report from the second Вирлок-18";
        case Event::ReplugKeyboard:
            return "keyboard replugged";
    }
    return "?";
}

// What an earlier update left in the device.
enum class OldProgram : std::uint8_t {
    Interrupted,    // part of the image, marked for reloading
    OtherFirmware,  // another valid firmware
    Current,        // this image, valid
};

struct AimedFault {
    std::uint8_t command;
    SimFault fault;
    int transfers;
};

struct TimedEvent {
    Event event;
    // Counted from the click.
    std::uint64_t afterTransfers;
};

struct Plan {
    std::uint64_t seed = 0;
    SimFaultMix mix;
    std::vector<AimedFault> aimed;
    std::vector<TimedEvent> events;
    OldProgram oldProgram = OldProgram::Interrupted;
    // Parameter bytes 252 and 253 read 0xFF, as unwritten EEPROM does; the poll reads them last.
    bool trailerUnwritten = false;
    // The user clicks again after an update that did not succeed.
    bool clickAgain = false;
    // A second Вирлок-18 is listed before the device at start, so it is not the one in use.
    bool secondAtStart = false;
    std::uint64_t contentSeed = 0;
    std::uint64_t boxSeed = 0;
};

// The faults that can hit the transfers of one command.
inline std::vector<SimFault> faultsFor(std::uint8_t command) {
    std::vector<SimFault> faults = {SimFault::SetFails, SimFault::GetFails, SimFault::NotReady,
                                    SimFault::StatusIsCommand, SimFault::WrongEcho};
    if (command == Cmd::WriteBlock) {
        faults.push_back(SimFault::WrongSum);
    }
    if (command == Cmd::EraseProgram) {
        faults.push_back(SimFault::EraseRefused);
    }
    return faults;
}

// Mixed fault rates from one in 100000 transfers to one in 50: most updates meet a few faults,
// some none and some too many to finish.
inline Plan drawPlan(std::uint64_t seed) {
    Dice dice(seed);
    Plan plan;
    plan.seed = seed;
    plan.mix.seed = dice.raw();
    plan.mix.probability = dice.logUniform(1e-5, 2e-2);
    for (SimFault fault : MixableFaults) {
        if (dice.chance(0.5)) {
            plan.mix.kinds.push_back(fault);
        }
    }
    const std::uint64_t aimedCount = dice.below(4);
    for (std::uint64_t i = 0; i < aimedCount; ++i) {
        const std::uint8_t command = UpdateCommands[dice.below(UpdateCommands.size())];
        const std::vector<SimFault> faults = faultsFor(command);
        plan.aimed.push_back(
            {command, faults[dice.below(faults.size())], 1 + static_cast<int>(dice.below(4))});
    }
    for (Event event : AllEvents) {
        if (dice.chance(EventChance)) {
            plan.events.push_back({event, dice.below(UpdateTransfers)});
        }
    }
    plan.oldProgram = static_cast<OldProgram>(dice.below(3));
    plan.trailerUnwritten = dice.chance(0.3);
    plan.clickAgain = dice.chance(0.3);
    plan.secondAtStart = dice.chance(0.3);
    plan.contentSeed = dice.raw();
    plan.boxSeed = dice.raw();
    return plan;
}

inline std::string describe(const Plan& plan) {
    std::ostringstream text;
    text << "seed " << plan.seed << ": fault probability " << plan.mix.probability << " of";
    for (SimFault fault : plan.mix.kinds) {
        text << " [" << nameOf(fault) << "]";
    }
    for (const AimedFault& aimed : plan.aimed) {
        text << "; " << aimed.transfers << "x " << nameOf(aimed.fault) << " on command 0x"
             << std::hex << int{aimed.command} << std::dec;
    }
    for (const TimedEvent& timed : plan.events) {
        text << "; " << nameOf(timed.event) << " after " << timed.afterTransfers << " transfers";
    }
    const char* const oldPrograms[] = {"interrupted image", "other firmware", "current image"};
    text << "; device holds " << oldPrograms[static_cast<int>(plan.oldProgram)]
         << (plan.trailerUnwritten ? ", trailer bytes FF" : "")
         << (plan.clickAgain ? "; clicks again" : "")
         << (plan.secondAtStart ? "; a second Вирлок-18 at start" : "");
    return text.str();
}

inline std::vector<std::uint8_t> oldContent(const Plan& plan) {
    const auto image = FirmwareImage();
    Dice dice(plan.contentSeed);
    std::vector<std::uint8_t> content(image.begin(), image.end());
    switch (plan.oldProgram) {
        case OldProgram::Interrupted:
            std::fill(content.begin() + static_cast<std::ptrdiff_t>(dice.below(content.size())),
                      content.end(), std::uint8_t{0xFF});
            break;
        case OldProgram::OtherFirmware:
            for (std::uint8_t& byte : content) {
                byte = static_cast<std::uint8_t>(dice.raw());
            }
            break;
        case OldProgram::Current:
            break;
    }
    return content;
}

}  // namespace virlok::test
