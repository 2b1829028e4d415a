// Maintenance sequences on the buttons below the visible area. No result is examined; an
// error is left to the default report.

#include "device/commands.h"
#include "ui/tmform.h"

namespace virlok {

namespace {

// The bytes of command 0x1C that erase the write bits.
void setEraseWriteBits(Report& request) {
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

void TMForm::Button2Click() {
    Report& request = Link.RequestReport;
    request[Arg1] = 0x00;
    request[Arg2] = 0x00;
    request[Arg3] = 0x10;
    request[Arg4] = 0x09;
    request[Data(0)] = 0x00;
    request[Data(1)] = 0x01;
    request[Data(12)] = 0x77;
    Link.ExchangeCommand(Cmd::EraseMemory, false);
    request[Data(1)] = 0x02;
    request[Data(2)] = 0xAA;
    request[Data(12)] = 0x77;
    Link.ExchangeCommand(Cmd::EraseMemory, false);
}

void TMForm::B5Click() {
    Link.RequestReport[Arg1] = ControlMode::Status;
    Link.ExchangeCommand(Cmd::Control, false);
    setEraseWriteBits(Link.RequestReport);
    Link.ExchangeCommand(Cmd::EraseMemory, false);
}

void TMForm::Button4Click() {
    Link.RequestReport[Arg1] = ControlMode::WriteNumber;
    Link.ExchangeCommand(Cmd::Control, false);
    SerialRead = false;
}

void TMForm::Button3Click() {
    Report& request = Link.RequestReport;
    request[Arg1] = ControlMode::OptionBits;
    Link.ExchangeCommand(Cmd::Control, false);
    request[Arg1] = 0x00;
    request[Arg2] = 0x01;
    request[Arg3] = 0x06;
    request[Arg4] = 0x41;
    request[Data(0)] = 0x09;
    request[Data(1)] = 0x38;
    Link.ExchangeCommand(Cmd::OptionBits, false);
}

void TMForm::Button6Click() {
    Link.RequestReport[Arg1] = ControlMode::Status;
    Link.ExchangeCommand(Cmd::Control, false);
    Link.RequestReport[Arg1] = 0x09;
    Link.RequestReport[Arg2] = 0x01;
    Link.ExchangeCommand(Cmd::Service20, false);
}

void TMForm::Timer4Timer() {
    Timer4->setEnabled(false);
    setEraseWriteBits(Link.RequestReport);
    Link.ExchangeCommand(Cmd::EraseMemory, false);
    Link.ExchangeCommand(Cmd::Finish, false);
    LB->append(QStringLiteral("Process 0-6 completed!"));
}

}  // namespace virlok
