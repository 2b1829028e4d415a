// list and status: one poll tick per device, as the window reads it.

#include <cstdio>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/printed_session.h"
#include "cli/serial_choice.h"
#include "protocol/commands.h"
#include "protocol/device_text.h"

namespace virlok::cli {

namespace {

// A marker in words. The valid one is shown as a plain 1, any other in hexadecimal, as in 0x88,
// followed by whether the device waits for a full update or just has no valid firmware.
std::string markerText(std::uint8_t marker) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", marker);
    if (marker == MarkerValid) {
        return "1 (прошивка действительна)";
    }
    if (marker == MarkerErased) {
        return std::string(hex) + " (ждёт полного обновления)";
    }
    return std::string(hex) + " (прошивка не действительна)";
}

// What the device's silence is, with why the transfer failed where one did.
std::string notAnswering(const PollReading& reading) {
    return reading.markerRead.ok()
               ? std::string("не отвечает")
               : "не отвечает (" + transferFailureText(reading.markerRead) + ")";
}

std::string firmwareState(const PollReading& reading) {
    if (!reading.marker) {
        return notAnswering(reading);
    }
    std::string state = "маркер " + markerText(*reading.marker);
    if (reading.version) {
        state += ", версия " + shownDeviceText(*reading.version);
    }
    return state;
}

std::string json(const std::string& node, const PollReading& reading, bool withBattery) {
    std::string object = "{\"device\":" + jsonString(QString::fromStdString(node));
    if (withBattery) {
        object += ",\"battery_mv\":" + jsonOr(reading.battery, [](const BatteryReading& b) {
                      return std::to_string(b.shownMillivolts);
                  });
        object += ",\"battery_low\":" + jsonOr(reading.battery, [](const BatteryReading& b) {
                      return std::string(b.low ? "true" : "false");
                  });
    }
    object += ",\"serial\":" + jsonOr(reading.serial, [](const std::string& serial) {
                  return jsonString(QString::fromLatin1(serial));
              });
    object += ",\"marker\":" +
              jsonOr(reading.marker, [](std::uint8_t marker) { return std::to_string(marker); });
    object += ",\"firmware_valid\":" + jsonOr(reading.marker, [](std::uint8_t marker) {
                  return std::string(marker == MarkerValid ? "true" : "false");
              });
    object += ",\"version\":" + jsonOr(reading.version, [](const std::string& version) {
                  return jsonString(shownDeviceText(version));
              });
    return object + "}";
}

std::string jsonUnopened(const FoundDevice& device) {
    return "{\"device\":" + jsonString(QString::fromStdString(device.info.path)) +
           ",\"error\":" + jsonString(outcomeWord(outcomeOf(device.failure))) + "}";
}

// Polls every device that could be opened; `show` prints those `--serial` picks (a device that
// could not be opened has no serial number to be picked by). Returns the exit code: the first
// failure's, or success.
template <typename Show, typename ShowUnopened>
ExitCode pollEach(const Options& options, const Environment& environment, HidBackend& backend,
                  std::vector<FoundDevice>& devices, Show show, ShowUnopened showUnopened) {
    SerialChoice picked(options.serials);
    ExitCode code = ExitCode::Success;
    const auto fail = [&code](ExitCode failure) {
        if (code == ExitCode::Success) {
            code = failure;
        }
    };
    for (FoundDevice& device : devices) {
        if (!device.connection) {
            if (picked.picking()) {
                environment.err << device.info.path << ": " << unopened(device.failure).text
                                << ", серийный номер не прочитан\n";
                continue;
            }
            showUnopened(device);
            fail(exitCodeOf(outcomeOf(device.failure)));
            continue;
        }
        PrintedSession session(
            std::move(device.connection), device.info, backend,
            {.line =
                 [&](const QString& line) {
                     environment.err << device.info.path << ": " << Utf8(line) << '\n';
                 },
             .progress = [](int, int) {},
             .sleep = environment.sleep},
            // Only polled, never updated: taken for the placeholder, the image is refused to any
            // real device should an update ever be asked of this session.
            {.bytes = environment.images.builtIn, .placeholder = true},
            {.inhibitor = environment.sleepInhibitor, .endCompanion = environment.endCompanion},
            nullptr);
        const PollReading& reading = session.poll();
        if (!picked.takes(reading.serial)) {
            continue;
        }
        show(device, reading);
        if (!reading.marker) {
            fail(exitCodeOf(UpdateOutcome::Unanswered));
        }
    }
    if (const std::optional<ExitCode> missing = picked.tellMissing(environment.err)) {
        return *missing;
    }
    return code;
}

}  // namespace

ExitCode runList(const Options& options, const Environment& environment, HidBackend& backend,
                 std::vector<FoundDevice>& devices) {
    return pollEach(
        options, environment, backend, devices,
        [&](const FoundDevice& device, const PollReading& reading) {
            if (options.json) {
                environment.out << json(device.info.path, reading, false) << '\n';
                return;
            }
            // The serial number first, where a bench script takes it.
            environment.out << reading.serial.value_or("—") << "  " << device.info.path << "  "
                            << firmwareState(reading) << '\n';
        },
        [&](const FoundDevice& device) {
            if (options.json) {
                environment.out << jsonUnopened(device) << '\n';
                return;
            }
            environment.out << device.info.path << "  " << unopened(device.failure).text << '\n';
        });
}

ExitCode runStatus(const Options& options, const Environment& environment, HidBackend& backend,
                   std::vector<FoundDevice>& devices) {
    return pollEach(
        options, environment, backend, devices,
        [&](const FoundDevice& device, const PollReading& reading) {
            std::ostream& out = environment.out;
            if (options.json) {
                out << json(device.info.path, reading, true) << '\n';
                return;
            }
            out << "Серийный номер: " << reading.serial.value_or("не прочитан") << '\n';
            out << "Устройство: " << device.info.path << '\n';
            if (!reading.marker) {
                out << "Устройство " << notAnswering(reading) << '\n';
                return;
            }
            out << "Батарея: ";
            if (reading.battery) {
                out << reading.battery->shownMillivolts << " мВ"
                    << (reading.battery->low ? " — Зарядите батарею" : "") << '\n';
            } else {
                out << "не прочитана\n";
            }
            out << "Маркер прошивки: " << markerText(*reading.marker) << '\n';
            out << "Версия прошивки: "
                << (reading.version ? shownDeviceText(*reading.version)
                                    : std::string("не прочитана"))
                << '\n';
            out << "Состояние: " << Utf8(reading.status) << '\n';
        },
        [&](const FoundDevice& device) {
            if (options.json) {
                environment.out << jsonUnopened(device) << '\n';
                return;
            }
            environment.err << device.info.path << ": " << unopened(device.failure).text << '\n';
        });
}

}  // namespace virlok::cli
