/*
 * Simulates the device's side of a feature report exchange: a set carries a request, which is
 * carried out at once and its answer kept, and a get hands that kept answer out. Both pass through
 * the same stages: the length and unplug checks, the choice of a fault, the answer, the log, and
 * then the latency, a due unplug and a due action. One plain mutex guards the state shared by
 * these stages and the configuration calls. It is held while a transfer is decided but released
 * before waiting, calling the bus or running the action, because those later steps take it again
 * themselves.
 */
#include "sim/virlok_device.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "protocol/commands.h"

namespace virlok {

namespace {

constexpr std::uint8_t DoneStatus = 0;
// One byte for each 16-bit address, so a uint16_t address can index params_ without a range check.
constexpr std::size_t ParamMemorySize = 0x10000;
// 0x20000 / 0x800 gives 64 units, so 64 is the highest end an erase range may have.
constexpr std::size_t EraseUnits = VirlokDevice::ProgramSize / VirlokDevice::EraseUnitSize;
constexpr std::uint8_t Erased = 0xFF;
// Second answer byte of a refused erase. The first is 0xFF either way, so only this byte tells
// 0xFF, 0xFE (refused) from 0xFF, 0xFF (done).
constexpr std::uint8_t EraseRefusedLow = 0xFE;
// A read answer runs from byte 1 up to, not into, the status byte.
constexpr std::size_t MostParamBytes = StatusByte - 1;
constexpr VirlokDevice::Serial DefaultSerial = {'1', '8', '0', '0', '0', '0',
                                                '0', '0', '0', '0', '0', '1'};
constexpr std::string_view DefaultVersion = "I1.08";

// High byte first: 0x12 in Arg2 and 0x34 in Arg3 give 0x1234.
std::uint16_t paramAddress(const Report& request) {
    return static_cast<std::uint16_t>(request[Arg2] << 8 | request[Arg3]);
}

// What a transfer that fails for the fault tells its caller: what hidraw says when a device
// leaves a request unanswered, is gone, or is asked for another length than its report's.
TransferResult failureOf(SimFault fault) {
    switch (fault) {
        case SimFault::Unplugged:
            return {TransferError::Gone, ENODEV};
        case SimFault::WrongLength:
            return {TransferError::Other, EINVAL};
        // SetFails and GetFails end here. The other scheduled faults spoil an answer rather than
        // fail the transfer, so they are not passed in.
        default:
            return {TransferError::TimedOut, ETIMEDOUT};
    }
}

// For a get, `command` is the one being answered. WrongSum and EraseRefused belong to the set
// although the caller sees them in the get after it, because the answer is already built when the
// request arrives.
bool appliesTo(SimFault fault, TransferKind kind, std::uint8_t command) {
    switch (fault) {
        case SimFault::SetFails:
            return kind == TransferKind::Set;
        case SimFault::WrongSum:
            return kind == TransferKind::Set && command == Cmd::WriteBlock;
        case SimFault::EraseRefused:
            return kind == TransferKind::Set && command == Cmd::EraseProgram;
        case SimFault::GetFails:
        case SimFault::NotReady:
        case SimFault::StatusIsCommand:
        case SimFault::WrongEcho:
            return kind == TransferKind::Get;
        // None, WrongLength and Unplugged: these are never injected, whatever was scheduled or put
        // in the mix.
        default:
            return false;
    }
}

// Sleeps overshoot by tens of microseconds, which adds up over thousands of transfers, so the
// last stretch is spun.
void waitUntil(std::chrono::steady_clock::time_point deadline) {
    constexpr auto SpinMargin = std::chrono::microseconds(100);
    const auto wakeUp = deadline - SpinMargin;
    // With less than the margin left there is no sleep, so a wait of 50 microseconds is spun from
    // start to end. A deadline already past falls through both this and the loop.
    if (std::chrono::steady_clock::now() < wakeUp) {
        std::this_thread::sleep_until(wakeUp);
    }
    while (std::chrono::steady_clock::now() < deadline) {
    }
}

}  // namespace

// Program memory starts out erased, so blocks can be written to a new device without an erase
// first.
VirlokDevice::VirlokDevice()
    : serial_(DefaultSerial), params_(ParamMemorySize, 0), program_(ProgramSize, Erased) {
    setVersion(DefaultVersion);
    params_[FirmwareMarkerAddress] = MarkerValid;
}

std::uint16_t VirlokDevice::vendorId() const {
    return VirlokVendorId;
}

std::uint16_t VirlokDevice::productId() const {
    return VirlokProductId;
}

std::string VirlokDevice::productName() const {
    return "Вирлок-18";
}

int VirlokDevice::FeatureReportByteLength() {
    std::lock_guard lock(mutex_);
    return featureReportLength_;
}

TransferResult VirlokDevice::SetFeature(const std::uint8_t* report, std::size_t length) {
    // Taken before the lock, so time spent waiting for another thread counts towards the latency
    // instead of adding to it.
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = handleSet(report, length);
    }
    // Must stay outside the locked scope: finish() and dueAction() lock the same mutex, which is
    // not recursive.
    finish(start, outcome.unplugNow);
    // The action runs with no lock held, so it may call this device, even to make transfers or set
    // a new action. The result was settled before it and does not change.
    if (const std::function<void()> action = dueAction()) {
        action();
    }
    return outcome.result;
}

TransferResult VirlokDevice::GetFeature(std::uint8_t* report, std::size_t length) {
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = handleGet(report, length);
    }
    finish(start, outcome.unplugNow);
    if (const std::function<void()> action = dueAction()) {
        action();
    }
    return outcome.result;
}

// Plugging in again ends the unplugged state. Memory, the kept answer, the log and scheduled
// faults carry over from before.
void VirlokDevice::attached(SimHidBus& bus, int slot) {
    std::lock_guard lock(mutex_);
    bus_ = &bus;
    slot_ = slot;
    unplugged_ = false;
}

void VirlokDevice::setFeatureReportLength(int length) {
    std::lock_guard lock(mutex_);
    featureReportLength_ = length;
}

void VirlokDevice::setBatteryRaw(std::uint16_t raw) {
    std::lock_guard lock(mutex_);
    batteryRaw_ = raw;
}

void VirlokDevice::setSerial(const Serial& serial) {
    std::lock_guard lock(mutex_);
    serial_ = serial;
}

void VirlokDevice::setVersion(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Cleared first so that a shorter text leaves zeros behind it, not the tail of the former
    // version.
    version_.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), VersionSize), version_.begin());
}

void VirlokDevice::setParamByte(std::uint16_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    params_[address] = value;
}

void VirlokDevice::loadProgram(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Also keeps the subtraction below from wrapping around. Eight bytes at 0x1FFFC are cut to the
    // four that fit.
    if (address >= ProgramSize) {
        return;
    }
    const std::size_t count = std::min(bytes.size(), ProgramSize - address);
    std::copy_n(bytes.begin(), count, program_.begin() + address);
}

void VirlokDevice::setLatency(std::chrono::nanoseconds perTransfer) {
    std::lock_guard lock(mutex_);
    latency_ = perTransfer;
    // Lateness run up under the former latency must not shorten transfers under the new one.
    behind_ = std::chrono::nanoseconds::zero();
}

void VirlokDevice::scheduleFault(SimFault fault, int transfers) {
    const auto index = static_cast<std::size_t>(fault);
    // scheduled_ ends at EraseRefused, so the index check turns away WrongLength and Unplugged,
    // which have no counter.
    if (fault == SimFault::None || index >= scheduled_.size() || transfers <= 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Repeated calls add up: scheduling 2 and then 3 of a fault leaves 5 to come.
    scheduled_[index] += transfers;
}

void VirlokDevice::scheduleFaultFor(std::uint8_t command, SimFault fault, int transfers) {
    if (fault == SimFault::None || transfers <= 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Entries are kept apart and used in the order they were added. One whose fault cannot apply
    // to its command is never used up and stays counted until clearFaults().
    scheduledForCommand_.push_back({command, fault, transfers});
}

int VirlokDevice::scheduledFaultsFor(std::uint8_t command, SimFault fault) const {
    std::lock_guard lock(mutex_);
    int left = 0;
    for (const CommandFault& scheduled : scheduledForCommand_) {
        if (scheduled.command == command && scheduled.fault == fault) {
            left += scheduled.transfers;
        }
    }
    return left;
}

void VirlokDevice::setFaultMix(SimFaultMix mix) {
    std::lock_guard lock(mutex_);
    mix_ = std::move(mix);
    // Reseeding on every call makes the sequence start over, even when the same mix is set again.
    random_.seed(mix_.seed);
}

// Leaves alone an action set by afterTransfers(), and does not bring back a device that has
// already unplugged.
void VirlokDevice::clearFaults() {
    std::lock_guard lock(mutex_);
    scheduled_.fill(0);
    scheduledForCommand_.clear();
    mix_ = {};
    transfersBeforeUnplug_ = -1;
}

void VirlokDevice::unplugAfter(int transfers) {
    {
        std::lock_guard lock(mutex_);
        if (transfers > 0) {
            transfersBeforeUnplug_ = transfers;
            return;
        }
        // An immediate unplug also cancels a countdown still running. The flag is set under the
        // lock, so transfers fail from here on even before the bus has been told.
        transfersBeforeUnplug_ = -1;
        unplugged_ = true;
    }
    unplugFromBus();
}

// Replaces an action still pending, along with its countdown.
void VirlokDevice::afterTransfers(int transfers, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    transfersBeforeAction_ = transfers;
    action_ = std::move(action);
}

// Counts every set and get, including those refused for their length or made after the unplug.
// With afterTransfers(2), the first call goes from 2 to 1 and returns nothing; the second reaches
// 0 and hands the action over.
std::function<void()> VirlokDevice::dueAction() {
    std::lock_guard lock(mutex_);
    if (transfersBeforeAction_ < 0 || --transfersBeforeAction_ > 0) {
        return {};
    }
    // Disarmed before the action runs, so transfers it makes itself do not set it off again.
    transfersBeforeAction_ = -1;
    return std::exchange(action_, {});
}

bool VirlokDevice::sendInputReport(std::vector<std::uint8_t> report) {
    // The place is copied under the lock and the bus is called without it.
    const auto [bus, slot] = busPlace();
    if (bus == nullptr) {
        return false;
    }
    bus->sendInputReport(slot, std::move(report));
    return true;
}

bool VirlokDevice::refuseOpen(OpenFailure failure) {
    const auto [bus, slot] = busPlace();
    if (bus == nullptr) {
        return false;
    }
    bus->setOpenFailure(slot, failure);
    return true;
}

std::vector<SimTransfer> VirlokDevice::transfers() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<Report> VirlokDevice::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<Report> reached;
    for (const SimTransfer& transfer : log_) {
        // Only sets that were carried out count as having reached the device. One with a spoiled
        // answer, such as WrongSum, is among them; SetFails is not.
        if (transfer.kind == TransferKind::Set && transfer.ok) {
            reached.push_back(transfer.bytes);
        }
    }
    return reached;
}

std::vector<std::uint8_t> VirlokDevice::commands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> reached;
    for (const SimTransfer& transfer : log_) {
        if (transfer.kind == TransferKind::Set && transfer.ok) {
            reached.push_back(transfer.command);
        }
    }
    return reached;
}

void VirlokDevice::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::uint8_t VirlokDevice::paramByte(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    return params_[address];
}

std::vector<std::uint8_t> VirlokDevice::programBytes(std::uint32_t address,
                                                     std::size_t count) const {
    std::lock_guard lock(mutex_);
    if (address >= ProgramSize) {
        return {};
    }
    const auto first = program_.begin() + address;
    return {first, first + static_cast<std::ptrdiff_t>(std::min(count, ProgramSize - address))};
}

VirlokDevice::Outcome VirlokDevice::handleSet(const std::uint8_t* report, std::size_t length) {
    Report request{};
    if (report != nullptr) {
        // Whatever fits is copied even when the length is wrong, so the log shows a short request
        // padded with zeros.
        std::copy_n(report, std::min(length, ReportSize), request.begin());
    }
    const std::uint8_t command = request[CommandByte];
    if (report == nullptr || length != ReportSize) {
        record(TransferKind::Set, request, command, false, SimFault::WrongLength);
        // A transfer of the wrong length still counts towards unplugAfter(), unlike one made after
        // the unplug.
        return {failureOf(SimFault::WrongLength), countTransfer()};
    }
    if (unplugged_) {
        record(TransferKind::Set, request, command, false, SimFault::Unplugged);
        return {failureOf(SimFault::Unplugged), false};
    }
    const SimFault fault = takeFault(TransferKind::Set, command);
    // Returns before answer_ is touched, so a get after a failed set still receives the answer to
    // the request before it.
    if (fault == SimFault::SetFails) {
        record(TransferKind::Set, request, command, false, fault);
        return {failureOf(fault), countTransfer()};
    }
    answer_ = answerTo(request, fault);
    answeredCommand_ = command;
    record(TransferKind::Set, request, command, true, fault);
    return {{}, countTransfer()};
}

VirlokDevice::Outcome VirlokDevice::handleGet(std::uint8_t* report, std::size_t length) {
    Report answer{};
    if (report == nullptr || length != ReportSize) {
        record(TransferKind::Get, answer, answeredCommand_, false, SimFault::WrongLength);
        return {failureOf(SimFault::WrongLength), countTransfer()};
    }
    if (unplugged_) {
        record(TransferKind::Get, answer, answeredCommand_, false, SimFault::Unplugged);
        return {failureOf(SimFault::Unplugged), false};
    }
    const SimFault fault = takeFault(TransferKind::Get, answeredCommand_);
    if (fault == SimFault::GetFails) {
        record(TransferKind::Get, answer, answeredCommand_, false, fault);
        return {failureOf(fault), countTransfer()};
    }
    // Faults are applied to a copy. The kept answer stays intact, so repeating the get after
    // NotReady or WrongEcho can give the right one.
    answer = answer_;
    if (fault == SimFault::NotReady) {
        // Busy must not be mistaken for the command code, which the program treats as done.
        answer[StatusByte] = answeredCommand_ == BusyStatus ? BusyStatus + 1 : BusyStatus;
    } else if (fault == SimFault::StatusIsCommand) {
        answer[StatusByte] = answeredCommand_;
    } else if (fault == SimFault::WrongEcho) {
        // Inverting all bits makes each of these bytes differ from the echo, whatever its value.
        for (std::size_t k = 0; k < DataSize; ++k) {
            answer[Data(k)] ^= 0xFF;
        }
    }
    std::copy(answer.begin(), answer.end(), report);
    record(TransferKind::Get, answer, answeredCommand_, true, fault);
    return {{}, countTransfer()};
}

// The answer bytes a command has are written over the echo: a serial or a long parameter read
// reaches into bytes 5..20, and those commands are not verified.
Report VirlokDevice::answerTo(const Report& request, SimFault fault) {
    Report answer{};
    // The echo is laid down first because the commands below may overwrite part of it. A command
    // the switch does not know changes nothing and is answered with the echo and a done status.
    std::copy_n(request.begin() + DataStart, DataSize, answer.begin() + DataStart);
    switch (request[CommandByte]) {
        case Cmd::ReadParam:
            readParams(request, answer);
            break;
        case Cmd::WriteParam:
            params_[paramAddress(request)] = request[Data(0)];
            break;
        case Cmd::EraseProgram:
            erase(request, fault, answer);
            break;
        case Cmd::WriteBlock:
            writeBlock(request, fault, answer);
            break;
        case Cmd::ReadBattery:
            // High byte first, the opposite of the block sum: the default 3840 is 0x0F00 and goes
            // out as 0x0F, 0x00.
            answer[1] = static_cast<std::uint8_t>(batteryRaw_ >> 8);
            answer[2] = static_cast<std::uint8_t>(batteryRaw_ & 0xFF);
            break;
        case Cmd::ReadSerial:
            std::copy(serial_.begin(), serial_.end(), answer.begin() + 1);
            break;
        case Cmd::ReadVersion:
            std::copy(version_.begin(), version_.end(), answer.begin() + 1);
            break;
        default:
            break;
    }
    answer[StatusByte] = DoneStatus;
    return answer;
}

void VirlokDevice::readParams(const Report& request, Report& answer) const {
    const std::uint16_t address = paramAddress(request);
    // A request for more is cut short without an error, which keeps the status byte out of reach.
    const std::size_t count = std::min<std::size_t>(request[Arg4], MostParamBytes);
    for (std::size_t i = 0; i < count; ++i) {
        // Reading on past the last address wraps to the start: two bytes from 0xFFFF are those at
        // 0xFFFF and 0.
        answer[1 + i] = params_[(address + i) % ParamMemorySize];
    }
}

// A range reaching past program memory is refused as a whole rather than erased in part.
void VirlokDevice::erase(const Report& request, SimFault fault, Report& answer) {
    const std::size_t firstUnit = request[Arg1];
    // Arg2 is a count of units, not an end. From unit 62, a count of 2 ends at 64 and is accepted;
    // from 63 it ends at 65 and is refused. A count of 0 within range erases nothing and is
    // answered as done.
    const std::size_t endUnit = firstUnit + request[Arg2];
    if (fault == SimFault::EraseRefused || endUnit > EraseUnits) {
        answer[1] = Erased;
        answer[2] = EraseRefusedLow;
        return;
    }
    if (firstUnit < endUnit) {
        std::fill(program_.begin() + static_cast<std::ptrdiff_t>(firstUnit * EraseUnitSize),
                  program_.begin() + static_cast<std::ptrdiff_t>(endUnit * EraseUnitSize), Erased);
    }
    answer[1] = Erased;
    answer[2] = Erased;
}

// Flash can only clear bits, so a block written over unerased memory shows. A block reaching
// past program memory is not written, and its sum is inverted so that it cannot confirm it.
void VirlokDevice::writeBlock(const Report& request, SimFault fault, Report& answer) {
    const std::size_t address =
        static_cast<std::size_t>(request[Arg1]) << 16 | request[Arg2] << 8 | request[Arg3];
    std::uint16_t sum = 0;
    // The sum takes in the address bytes as well as the data, so a block that arrives with a
    // changed address byte gives another sum.
    for (std::size_t i = Arg1; i < DataStart + DataSize; ++i) {
        sum = static_cast<std::uint16_t>(sum + request[i]);
    }
    // The last block that fits starts at 0x1FFF0, where 16 bytes end exactly at 0x20000.
    if (address + DataSize <= ProgramSize) {
        for (std::size_t k = 0; k < DataSize; ++k) {
            program_[address + k] &= request[Data(k)];
        }
    } else {
        // A value never equals its own inverse, so this cannot match by chance: 0x0123 becomes
        // 0xFEDC.
        sum = static_cast<std::uint16_t>(~sum);
    }
    if (fault == SimFault::WrongSum) {
        sum = static_cast<std::uint16_t>(sum + 1);
    }
    // Low byte first: a sum of 0x0123 goes out as 0x23, 0x01.
    answer[1] = static_cast<std::uint8_t>(sum & 0xFF);
    answer[2] = static_cast<std::uint8_t>(sum >> 8);
}

// Scheduled faults come first, in the order of SimFault; the mix draws on every transfer all
// the same, so that its sequence does not depend on what was scheduled.
SimFault VirlokDevice::takeFault(TransferKind kind, std::uint8_t command) {
    // Drawn before the scheduled faults are looked at. When one of those is taken, the drawn fault
    // is dropped, not saved for later.
    const SimFault drawn = drawFault(kind, command);
    for (auto it = scheduledForCommand_.begin(); it != scheduledForCommand_.end(); ++it) {
        // Faults tied to a command win over the general ones. An entry that does not apply to this
        // transfer is passed over and keeps its count.
        if (it->command == command && appliesTo(it->fault, kind, command)) {
            const SimFault fault = it->fault;
            if (--it->transfers == 0) {
                // The fault was copied out beforehand and the loop is left right after, so the
                // iterator is not used once erase() has invalidated it.
                scheduledForCommand_.erase(it);
            }
            return fault;
        }
    }
    // Starts at 1 to skip None.
    for (std::size_t index = 1; index < scheduled_.size(); ++index) {
        const auto fault = static_cast<SimFault>(index);
        if (scheduled_[index] > 0 && appliesTo(fault, kind, command)) {
            --scheduled_[index];
            return fault;
        }
    }
    return drawn;
}

// Two draws a transfer, taken from the raw generator so that a seed means the same faults
// with every standard library.
SimFault VirlokDevice::drawFault(TransferKind kind, std::uint8_t command) {
    if (mix_.kinds.empty() || mix_.probability <= 0.0) {
        return SimFault::None;
    }
    // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so a
    // probability of 1 hits whenever some kind applies.
    const double chance = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    // Drawn before the chance is tested, so that a transfer without a fault uses up as many
    // numbers as one with a fault.
    const std::uint64_t pick = random_();
    if (chance >= mix_.probability) {
        return SimFault::None;
    }
    const auto applicable = [&](SimFault fault) { return appliesTo(fault, kind, command); };
    const auto candidates =
        static_cast<std::uint64_t>(std::count_if(mix_.kinds.begin(), mix_.kinds.end(), applicable));
    if (candidates == 0) {
        return SimFault::None;
    }
    // Picks among the applicable kinds only. For a get with kinds SetFails, NotReady, GetFails
    // there are 2 candidates; a pick of 7 leaves skip at 1, which passes over NotReady and returns
    // GetFails. A kind listed twice is twice as likely as one listed once.
    std::uint64_t skip = pick % candidates;
    for (SimFault fault : mix_.kinds) {
        if (applicable(fault) && skip-- == 0) {
            return fault;
        }
    }
    return SimFault::None;
}

void VirlokDevice::record(TransferKind kind, const Report& bytes, std::uint8_t command, bool ok,
                          SimFault fault) {
    log_.push_back({kind, bytes, command, ok, fault});
    // One record is added per call, so dropping one is enough to hold the limit.
    if (log_.size() > LogCapacity) {
        log_.pop_front();
    }
}

// True when this transfer was the last before the device unplugs itself.
bool VirlokDevice::countTransfer() {
    // After unplugAfter(2) the first transfer leaves 1 and the second reaches 0 and returns true.
    // That second transfer keeps its own result; the ones after it fail as Unplugged.
    if (transfersBeforeUnplug_ <= 0 || --transfersBeforeUnplug_ > 0) {
        return false;
    }
    transfersBeforeUnplug_ = -1;
    unplugged_ = true;
    return true;
}

// A transfer that ends late shortens the next ones by as much, so that a long run takes as
// long as asked even when the thread is woken late on a busy machine.
void VirlokDevice::finish(std::chrono::steady_clock::time_point start, bool unplugNow) {
    std::chrono::nanoseconds latency{0};
    std::chrono::nanoseconds behind{0};
    {
        std::lock_guard lock(mutex_);
        latency = latency_;
        behind = behind_;
    }
    if (latency > std::chrono::nanoseconds::zero()) {
        // With a latency of 1 ms and 200 microseconds of lateness, this transfer ends 800
        // microseconds after its start. If the lateness exceeds the latency, the deadline is
        // already past, there is no wait, and the remainder carries over to the next transfer.
        const auto deadline = start + latency - behind;
        waitUntil(deadline);
        const auto late = std::chrono::steady_clock::now() - deadline;
        std::lock_guard lock(mutex_);
        behind_ = std::max(std::chrono::nanoseconds::zero(),
                           std::chrono::duration_cast<std::chrono::nanoseconds>(late));
    }
    // Comes after the wait, so the bus drops the device only once the last transfer has taken its
    // full time.
    if (unplugNow) {
        unplugFromBus();
    }
}

VirlokDevice::BusPlace VirlokDevice::busPlace() const {
    std::lock_guard lock(mutex_);
    return {bus_, slot_};
}

void VirlokDevice::unplugFromBus() {
    const auto [bus, slot] = busPlace();
    if (bus != nullptr) {
        bus->unplug(slot);
    }
}

}  // namespace virlok
