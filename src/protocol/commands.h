#pragma once

#include <cstdint>

namespace virlok {

// The device's command codes, as the program sends them.
namespace Cmd {
inline constexpr std::uint8_t ReadSerial = 0x09;     // serial number, answer bytes 1..12
inline constexpr std::uint8_t OptionBits = 0x0F;     // hidden "option bits" sequence
inline constexpr std::uint8_t Finish = 0x11;         // ends the hidden erase sequence
inline constexpr std::uint8_t PrepareUpdate = 0x13;  // first request of an update
inline constexpr std::uint8_t Control = 0x14;        // mode switch, Arg1 selects the mode
inline constexpr std::uint8_t EraseProgram = 0x19;   // erase units of 0x800 from Arg1 to Arg2
inline constexpr std::uint8_t EraseMemory = 0x1C;    // service erases, per the Data bytes
inline constexpr std::uint8_t Service20 = 0x20;      // hidden service sequence
inline constexpr std::uint8_t ReadBattery = 0x2D;    // raw battery value, answer bytes 1 (high), 2
inline constexpr std::uint8_t WriteParam = 0x3F;     // one parameter byte, verified
inline constexpr std::uint8_t WriteBlock = 0x44;     // 16 image bytes at a 24-bit address
inline constexpr std::uint8_t ReadParam = 0x47;      // parameter bytes from answer byte 1 on
inline constexpr std::uint8_t ReadVersion = 0x4B;    // five version characters, answer bytes 1..5
}  // namespace Cmd

// Arg1 of command 0x14 for each of its senders.
namespace ControlMode {
inline constexpr std::uint8_t Status = 0x82;  // status poll, erase write bits, Button6
inline constexpr std::uint8_t WriteNumber = 0x81;
inline constexpr std::uint8_t OptionBits = 0x7D;
}  // namespace ControlMode

// Parameter memory.
inline constexpr std::uint8_t ParamArea = 0x0A;  // Arg1 of both parameter commands
inline constexpr std::uint16_t FirmwareMarkerAddress = 254;
inline constexpr std::uint16_t TrailerAddress = 252;  // read at the end of each poll tick
inline constexpr std::uint8_t MarkerErased = 0x88;
inline constexpr std::uint8_t MarkerValid = 1;

// The device model that the connection tracking assigns to every matched device, and the
// Arg4 that every image block then carries.
inline constexpr std::uint8_t ModelCode18 = 17;
inline constexpr std::uint8_t BlockArg4 = 0x19;
inline constexpr std::uint8_t BlockMarkValue = 0x22;

// The device's identity.
inline constexpr std::uint16_t VirlokVendorId = 0xFF4D;
inline constexpr std::uint16_t VirlokProductId = 0xF520;

}  // namespace virlok
