// Maintenance sequences. No result is examined; an error is left to the caller.

#include "engine/service_sequences.h"

#include "protocol/commands.h"

namespace virlok {

namespace {

// The bytes of command 0x1C that erase the write bits.
void setEraseWriteBits(Report& request) {
    // Sets only these eight bytes; the rest of the request keeps what earlier commands left there.
    request[Arg1] = 0x1F;
    request[Arg2] = 0x00;
    request[Arg3] = 0x00;
    request[Arg4] = 0x00;
    request[Data(0)] = 0x01;
    request[Data(1)] = 0x01;
    request[Data(2)] = 0xBB;
    request[Data(12)] = 0x77;
}

}  // namespace

// Sends two erase commands from one request. The second sets only Data(1), Data(2) and Data(12)
// anew and takes Arg1 to Arg4 and Data(0) from the first, so the order matters.
void ServiceSequences::eraseChip() {
    Report& request = link_.RequestReport;
    request[Arg1] = 0x00;
    request[Arg2] = 0x00;
    request[Arg3] = 0x10;
    request[Arg4] = 0x09;
    request[Data(0)] = 0x00;
    request[Data(1)] = 0x01;
    request[Data(12)] = 0x77;
    link_.ExchangeCommand(Cmd::EraseMemory, false);
    request[Data(1)] = 0x02;
    request[Data(2)] = 0xAA;
    request[Data(12)] = 0x77;
    link_.ExchangeCommand(Cmd::EraseMemory, false);
}

void ServiceSequences::eraseWriteBits() {
    link_.RequestReport[Arg1] = ControlMode::Status;
    link_.ExchangeCommand(Cmd::Control, false);
    // Filled only after the Control exchange, because Arg1 carries the mode there and becomes 0x1F
    // here.
    setEraseWriteBits(link_.RequestReport);
    link_.ExchangeCommand(Cmd::EraseMemory, false);
}

void ServiceSequences::writeNumber() {
    link_.RequestReport[Arg1] = ControlMode::WriteNumber;
    link_.ExchangeCommand(Cmd::Control, false);
    // Reached only if the exchange does not throw; otherwise the flag keeps its value.
    connection_.SerialRead = false;
}

void ServiceSequences::eraseOptionBits() {
    Report& request = link_.RequestReport;
    request[Arg1] = ControlMode::OptionBits;
    link_.ExchangeCommand(Cmd::Control, false);
    // Arg1 held the mode for Control and now belongs to the next command, so this must not move
    // above that exchange.
    request[Arg1] = 0x00;
    request[Arg2] = 0x01;
    request[Arg3] = 0x06;
    request[Arg4] = 0x41;
    request[Data(0)] = 0x09;
    request[Data(1)] = 0x38;
    link_.ExchangeCommand(Cmd::OptionBits, false);
}

void ServiceSequences::service20() {
    link_.RequestReport[Arg1] = ControlMode::Status;
    link_.ExchangeCommand(Cmd::Control, false);
    link_.RequestReport[Arg1] = 0x09;
    link_.RequestReport[Arg2] = 0x01;
    link_.ExchangeCommand(Cmd::Service20, false);
}

// Sends no Control command first, unlike eraseWriteBits, and Finish goes out without the request
// being filled again.
void ServiceSequences::eraseAndFinish() {
    setEraseWriteBits(link_.RequestReport);
    link_.ExchangeCommand(Cmd::EraseMemory, false);
    link_.ExchangeCommand(Cmd::Finish, false);
    // Says only that both exchanges returned without throwing, not what the device answered.
    events_.line(QStringLiteral("Process 0-6 completed!"));
}

}  // namespace virlok
