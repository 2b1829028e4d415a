// The station (`update --watch`) and `--serial` on the simulated bus: once per plug-in, up to
// date, refusals that do not stop it, the serial numbers it picks, a stop mid-run, and its
// lines and summary against the history's records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "engine/update_history.h"
#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "support/counting_inhibitors.h"
#include "support/forwarding_backend.h"
#include "support/image_file.h"
#include "support/signing_key.h"

namespace virlok::cli {
namespace {

using namespace std::chrono_literals;

class FreeGuard final : public InstanceGuard {
public:
    bool isSecondInstance() override { return false; }
    QString InstanceName() const override { return QStringLiteral("/usr/bin/virlok-updater"); }
};

class SimulatedBackend final : public test::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    bool simulated() const override { return true; }
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// What the scenario does once the station has told `lines` ends (lines of standard output).
struct Step {
    std::size_t lines;
    std::function<void()> action;
};

class StationTest : public ::testing::Test {
protected:
    StationTest() {
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        history = std::make_shared<UpdateHistory>(directory / "history.sqlite");
        image.resize(ImageSize);
        for (std::size_t index = 0; index < image.size(); ++index) {
            image[index] = static_cast<std::uint8_t>(index * 5 + 1);
        }
        test::writeBytes(imageFile, image);
        signer.sign(imageFile);  // version I1.09
    }

    std::shared_ptr<VirlokDevice> makeDevice(std::uint8_t serialSeed, const char* version = "I1.08",
                                             std::uint8_t marker = MarkerValid) {
        auto device = std::make_shared<VirlokDevice>();
        VirlokDevice::Serial serial{};
        serial.fill(serialSeed);
        device->setSerial(serial);
        device->setVersion(version);
        device->setParamByte(FirmwareMarkerAddress, marker);
        return device;
    }

    // The serial number as the poll reads a device made with `serialSeed`.
    static std::string serialOf(std::uint8_t seed) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        std::string pair{Hex[seed & 0x0F], Hex[seed >> 4]};
        std::string text;
        for (std::size_t index = 0; index < VirlokDevice::SerialSize; ++index) {
            text += pair;
        }
        return text;
    }

    // Each run starts its plan of arrivals from the first step.
    ExitCode run(const std::vector<std::string>& arguments) {
        out.str({});
        err.str({});
        nextStep = 0;
        scansAfter = 0;
        stop = false;
        const Environment environment{
            .makeBackend = [this]() -> std::unique_ptr<HidBackend> {
                return std::make_unique<SimulatedBackend>(bus.makeBackend());
            },
            .makeGuard = [] { return std::make_unique<FreeGuard>(); },
            .endCompanion = [] { return CompanionOutcome{.ended = true, .others = {}}; },
            .images = {.file = {},
                       .builtIn = std::span<const std::uint8_t, ImageSize>(image.data(), ImageSize),
                       .builtInIsPlaceholder = false,
                       .systemFiles = {},
                       .trust = signer.trustedAlone()},
            .program = "virlok-updater",
            .out = out,
            .err = err,
            .in = in,
            .terminal = false,
            .terminalColumns = {},
            .sleep = [this](int milliseconds) { sleep(milliseconds); },
            .sleepInhibitor = inhibitors.source(),
            .now = [] { return std::chrono::steady_clock::now(); },
            .catchStopSignals = [] {},
            .stopRequested = [this] { return stop.load(); },
            .history = history,
        };
        return static_cast<ExitCode>(runCommandLine(arguments, environment));
    }

    // The station's look between two scans runs the scenario, on the station's thread, which
    // alone writes standard output. Once the steps are done and `stopAt` ends are told, the
    // station is given a few more scans, where a device taken twice would show, and stopped.
    void sleep(int milliseconds) {
        if (milliseconds == UpdateEngine::BurstIntervalMs) {
            // Each update holds its sleep inhibitor from the erase to its end.
            int most = mostHeld.load();
            while (inhibitors.held() > most &&
                   !mostHeld.compare_exchange_weak(most, inhibitors.held())) {
            }
            if (stopAtBurst > 0 && ++bursts >= stopAtBurst) {
                stop = true;
            }
        }
        if (milliseconds != StationWaitMs) {
            return;
        }
        std::this_thread::sleep_for(1ms);
        const std::size_t told = countOf(out.str(), "\n");
        while (nextStep < steps.size() && told >= steps[nextStep].lines) {
            steps[nextStep++].action();
        }
        if (nextStep == steps.size() && told >= stopAt && ++scansAfter > 20 * StationWaitsPerScan) {
            stop = true;
        }
        if (std::chrono::steady_clock::now() - started > 1min) {
            ADD_FAILURE() << "the station told " << told << " ends in a minute";
            stop = true;
        }
    }

    std::vector<UpdateRecord> records() const { return history->read({}); }

    // One of each test's own: ctest runs the tests side by side.
    const std::filesystem::path directory =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("virlok_station_") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::filesystem::path imageFile = directory / "virlok_1.09.bin";
    SimHidBus bus;
    test::SigningKey signer;
    test::CountingInhibitors inhibitors;
    std::shared_ptr<UpdateHistory> history;
    std::vector<std::uint8_t> image;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    std::vector<Step> steps;
    std::size_t nextStep = 0;
    std::size_t stopAt = 0;
    int scansAfter = 0;
    int stopAtBurst = 0;
    // Asked on every device's thread.
    std::atomic<int> bursts{0};
    std::atomic<int> mostHeld{0};
    std::atomic<bool> stop{false};
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::size_t erasesOf(const VirlokDevice& device) {
    const auto commands = device.commands();
    return static_cast<std::size_t>(
        std::count(commands.begin(), commands.end(), Cmd::EraseProgram));
}

// A device is taken up at its arrival and never again while it stays plugged in; unplugged and
// plugged back in, it is a new plug-in with an update of its own.
TEST_F(StationTest, EachPlugInIsUpdatedOnce) {
    struct Case {
        const char* name;
        int replugs;
        bool arrivesLater;
    };
    const Case cases[] = {
        {"attached at the start", 0, false},
        {"arriving later", 0, true},
        {"plugged back in once", 1, false},
        {"plugged back in twice", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        const auto device = makeDevice(0x21);
        int slot = 0;
        if (c.arrivesLater) {
            steps.push_back({0, [&] { slot = bus.plug(device); }});
        } else {
            slot = bus.plug(device);
        }
        for (int replug = 1; replug <= c.replugs; ++replug) {
            steps.push_back({static_cast<std::size_t>(replug), [&] {
                                 bus.unplug(slot);
                                 slot = bus.plug(device);
                             }});
        }
        stopAt = static_cast<std::size_t>(c.replugs) + 1;
        EXPECT_EQ(run({"update", "--watch", "--yes", "--json"}), ExitCode::Success) << err.str();
        EXPECT_EQ(erasesOf(*device), stopAt);
        EXPECT_EQ(countOf(out.str(), "\"outcome\":\"succeeded\""), stopAt) << out.str();
        bus.unplug(slot);
    }
}

// The image's signed version against the device's: the same on valid firmware is passed over
// and recorded, unless --reinstall; anything else is written.
TEST_F(StationTest, UpToDateIsSkippedUnlessReinstall) {
    struct Case {
        const char* version;
        std::uint8_t marker;
        bool reinstall;
        const char* outcome;
        std::size_t erases;
    };
    const Case cases[] = {
        {"I1.09", MarkerValid, false, "up-to-date", 0},
        {"I1.09", MarkerValid, true, "succeeded", 1},
        {"I1.08", MarkerValid, false, "succeeded", 1},
        // Cut short before: the version it reports is no firmware to keep.
        {"I1.09", MarkerErased, false, "succeeded", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.reinstall ? " --reinstall" : ""));
        const auto device = makeDevice(0x33, c.version, c.marker);
        const int slot = bus.plug(device);
        stopAt = 1;
        std::vector<std::string> arguments{"update", "--watch", "--yes",
                                           "--json", "--image", imageFile.string()};
        if (c.reinstall) {
            arguments.emplace_back("--reinstall");
        }
        EXPECT_EQ(run(arguments), ExitCode::Success) << err.str();
        EXPECT_NE(out.str().find(std::string("\"outcome\":\"") + c.outcome + "\""),
                  std::string::npos)
            << out.str();
        EXPECT_EQ(erasesOf(*device), c.erases);
        EXPECT_EQ(records().front().outcome, c.outcome);
        bus.unplug(slot);
    }
}

// A low battery refuses that device, said and recorded, and the station goes on with the next;
// a refusal is no failure of the run. --force lets it through.
TEST_F(StationTest, ARefusedDeviceDoesNotStopTheStation) {
    struct Case {
        bool force;
        std::size_t refused;
        std::size_t succeeded;
    };
    const Case cases[] = {{false, 1, 2}, {true, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.force ? "--force" : "no --force");
        const auto low = makeDevice(0x41);
        low->setBatteryRaw(3000);
        std::vector<int> plugged{bus.plug(makeDevice(0x42)), bus.plug(low)};
        const auto later = makeDevice(0x43);
        steps = {{1, [&] { plugged.push_back(bus.plug(later)); }}};
        stopAt = 3;
        std::vector<std::string> arguments{"update", "--watch", "--yes", "--json"};
        if (c.force) {
            arguments.emplace_back("--force");
        }
        EXPECT_EQ(run(arguments), ExitCode::Success) << err.str();
        EXPECT_EQ(countOf(out.str(), "\"outcome\":\"battery-refused\""), c.refused) << out.str();
        EXPECT_EQ(countOf(out.str(), "\"outcome\":\"succeeded\""), c.succeeded) << out.str();
        EXPECT_EQ(erasesOf(*later), 1U);
        for (const int slot : plugged) {
            bus.unplug(slot);
        }
    }
}

// `--parallel N`: no more than N updates at once; the others wait for a place, and each is
// updated once all the same.
TEST_F(StationTest, ParallelCapsTheUpdatesAtOnce) {
    for (const int cap : {1, 2}) {
        SCOPED_TRACE(cap);
        mostHeld = 0;
        std::vector<std::shared_ptr<VirlokDevice>> devices;
        std::vector<int> plugged;
        for (std::uint8_t seed = 0x81; seed < 0x85; ++seed) {
            devices.push_back(makeDevice(seed));
            plugged.push_back(bus.plug(devices.back()));
        }
        stopAt = devices.size();
        EXPECT_EQ(run({"update", "--watch", "--yes", "--json", "--parallel", std::to_string(cap)}),
                  ExitCode::Success)
            << err.str();
        EXPECT_LE(mostHeld.load(), cap);
        EXPECT_GE(mostHeld.load(), 1);
        for (const auto& device : devices) {
            EXPECT_EQ(erasesOf(*device), 1U);
        }
        for (const int slot : plugged) {
            bus.unplug(slot);
        }
    }
}

// `--serial` picks devices by the serial number the poll read, for status, update and the
// station; one that is not attached is said, and none attached is exit 2.
TEST_F(StationTest, SerialPicksTheDevicesAndSaysTheMissing) {
    const std::vector<std::shared_ptr<VirlokDevice>> devices{makeDevice(0x51), makeDevice(0x52),
                                                             makeDevice(0x53)};
    for (const auto& device : devices) {
        bus.plug(device);
    }
    const std::string first = serialOf(0x51);
    const std::string third = serialOf(0x53);
    struct Case {
        std::vector<std::string> arguments;
        ExitCode code;
        // Erases each device has had by the end of the case.
        std::vector<std::size_t> erases;
        std::string said;
    };
    const Case cases[] = {
        {{"status", "--serial", first}, ExitCode::Success, {0, 0, 0}, ""},
        {{"status", "--serial", "FFFF"}, ExitCode::NoDevice, {0, 0, 0}, "FFFF не подключён"},
        {{"update", "--yes", "--serial", first + "," + third}, ExitCode::Success, {1, 0, 1}, ""},
        // Hex letters in either case; the missing one said, the present one updated.
        {{"update", "--yes", "--serial", "fffe," + third},
         ExitCode::Success,
         {1, 0, 2},
         "fffe не подключён"},
        {{"update", "--yes", "--serial", "FFFF"},
         ExitCode::NoDevice,
         {1, 0, 2},
         "FFFF не подключён"},
        {{"update", "--watch", "--yes", "--serial", first},
         ExitCode::Success,
         {2, 0, 2},
         "не из --serial"},
        {{"update", "--watch", "--yes", "--serial", "FFFF"},
         ExitCode::NoDevice,
         {2, 0, 2},
         "FFFF не подключён"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        steps.clear();
        stopAt = c.code == ExitCode::Success ? 1 : 0;
        EXPECT_EQ(run(c.arguments), c.code) << err.str();
        for (std::size_t index = 0; index < devices.size(); ++index) {
            EXPECT_EQ(erasesOf(*devices[index]), c.erases[index]) << index;
        }
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    }
    // status shows the picked device alone, its serial number first.
    run({"status", "--serial", third});
    EXPECT_EQ(out.str().rfind("Серийный номер: " + third + "\n", 0), 0U) << out.str();
    EXPECT_EQ(countOf(out.str(), "Устройство: "), 1U);
}

// The station's options, and the serial numbers' list, refused before any device is touched.
TEST_F(StationTest, WrongStationArgumentsAreAUsageError) {
    const auto device = makeDevice(0x58);
    bus.plug(device);
    const std::vector<std::vector<std::string>> cases = {
        {"update", "--reinstall", "--yes"},
        {"update", "--parallel", "2", "--yes"},
        {"update", "--watch", "--parallel", "0"},
        {"update", "--watch", "--parallel", "many"},
        {"update", "--watch", "--device", "sim:1"},
        {"status", "--serial", "A,,B"},
        {"status", "--serial="},
        {"list", "--serial", "A"},
        {"status", "--watch"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(run(arguments), ExitCode::UsageError) << ::testing::PrintToString(arguments);
    }
    EXPECT_TRUE(device->commands().empty());
}

// Ctrl-C mid-run stops every update under way between two blocks: each cut device waits for a
// whole update (0x88) and its record says stopped; the exit code is the stop's.
TEST_F(StationTest, AStopMidRunLeavesEveryCutDeviceWaiting) {
    const std::vector<std::shared_ptr<VirlokDevice>> devices{makeDevice(0x61), makeDevice(0x62)};
    for (const auto& device : devices) {
        bus.plug(device);
    }
    stopAtBurst = 40;
    stopAt = 99;
    EXPECT_EQ(run({"update", "--watch", "--yes", "--json"}), ExitCode::Interrupted) << err.str();
    for (const auto& device : devices) {
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    }
    EXPECT_EQ(countOf(out.str(), "\"outcome\":\"stopped\""), 2U) << out.str();
    for (const UpdateRecord& record : records()) {
        EXPECT_EQ(record.outcome, "stopped");
    }
    EXPECT_NE(err.str().find("Подключений: 2; успешно 0, сбоев 2"), std::string::npos) << err.str();
}

// What the station printed, line by line and in its summary, is what the history holds.
TEST_F(StationTest, ItsLinesAndSummaryMatchTheHistory) {
    const auto low = makeDevice(0x71);
    low->setBatteryRaw(3000);
    bus.plug(makeDevice(0x72));
    bus.plug(low);
    bus.plug(makeDevice(0x73, "I1.09"));
    stopAt = 3;
    EXPECT_EQ(run({"update", "--watch", "--yes", "--json", "--image", imageFile.string()}),
              ExitCode::Success);
    const std::vector<UpdateRecord> written = records();
    ASSERT_EQ(written.size(), 3U);
    for (const UpdateRecord& record : written) {
        const std::string line = "\"outcome\":\"" + record.outcome.value_or("") + "\",\"reason\":";
        EXPECT_NE(out.str().find(line), std::string::npos) << line << out.str();
        EXPECT_NE(out.str().find("\"record_id\":" + std::to_string(record.id) + "}"),
                  std::string::npos);
    }
    EXPECT_NE(err.str().find("Подключений: 3; успешно 1, сбоев 0, пропущено 1, отказов 1"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace virlok::cli
