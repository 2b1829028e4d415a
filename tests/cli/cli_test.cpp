// The command line on the simulated bus: output, exit codes, stops and refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/printed_session.h"
#include "engine/update_outcome.h"
#include "engine/update_texts.h"
#include "image/firmware_image.h"
#include "image/image_choice.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/plain_hid.h"
#include "sim/virlok_device.h"
#include "support/counting_inhibitors.h"
#include "support/device_counts.h"
#include "support/forwarding_backend.h"
#include "support/image_file.h"
#include "support/outcome_print.h"
#include "support/signing_key.h"

namespace virlok::cli {
namespace {

using test::countOf;

// Takes the place of the program's lock. The flag alone decides whether a start counts as the
// second one, so these tests hold no real lock and do not refuse each other when they run side by
// side.
class StubGuard final : public InstanceGuard {
public:
    explicit StubGuard(bool held) : held_(held) {}
    bool isSecondInstance() override { return held_; }
    QString InstanceName() const override { return QStringLiteral("/usr/bin/virlok-updater"); }

private:
    bool held_;
};

// Builds an image whose neighbouring bytes differ and whose pattern repeats after 256 bytes,
// because 7 and 256 share no factor. With seed 3 it begins 3, 10, 17, reaches 255 at index 36 and
// wraps to 6 at index 37. Two different seeds differ at every index, so a device that was sent the
// wrong image cannot pass the comparison.
std::vector<std::uint8_t> patternImage(std::uint8_t seed) {
    std::vector<std::uint8_t> image(ImageSize);
    for (std::size_t index = 0; index < image.size(); ++index) {
        image[index] = static_cast<std::uint8_t>(index * 7 + seed);
    }
    return image;
}

// The simulated bus, counting the input reports that its readers have handed over.
class ReportCountingBackend final : public test::ForwardingBackend {
public:
    // The counter is held by reference because it belongs to the fixture: a backend is made anew
    // for a run, while the test reads the count during that run.
    ReportCountingBackend(std::unique_ptr<HidBackend> inner, std::atomic<int>& handed)
        : ForwardingBackend(std::move(inner)), handed_(handed) {}
    std::unique_ptr<HidInputReader> startReading(const HidDeviceInfo& device,
                                                 InputReportHandler onReport) override {
        return ForwardingBackend::startReading(
            device, [this, onReport = std::move(onReport)](std::vector<std::uint8_t> report) {
                // The handler runs first and the count rises after it returns, so whoever sees the
                // count change knows that the report has been dealt with. Counting first would let
                // a waiting test go on too early.
                onReport(std::move(report));
                ++handed_;
            });
    }
    // Marks the devices as simulated ones, which may be sent the placeholder. A test that needs
    // the refusal sets devicesReal and gets the other backend instead.
    bool simulated() const override { return true; }

private:
    std::atomic<int>& handed_;
};

// Runs whole command lines inside the test process against the simulated bus. Outside effects such
// as the lock, the measuring program, the pauses and the stop signals are replaced by members that
// a test sets beforehand or reads afterwards. Those members and the plugged devices keep their
// state from one run to the next within a test.
class CliTest : public ::testing::Test {
protected:
    // Plugs in a device with valid firmware and a known serial number. One entry is added to
    // `devices` per call and stays there after an unplug, so a test that plugs in through this
    // method alone can take devices.size() as the newest device's slot.
    std::shared_ptr<VirlokDevice> plug() {
        auto device = std::make_shared<VirlokDevice>();
        device->setVersion("I1.08");
        device->setParamByte(FirmwareMarkerAddress, MarkerValid);
        // Each byte holds two digits, the low half first: 0x21 reads as "12", 0x43 as "34" and
        // 0x09 as "90". The twelve bytes therefore print as 123456789012345678901234.
        device->setSerial({0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43});
        bus.plug(device);
        devices.push_back(device);
        return device;
    }

    // Runs one command line to its end. The two output streams are emptied first, so the checks
    // see this run's text alone. The counters, the stop flag and the input are left as they are: a
    // test that runs more than once has to reset those it depends on.
    ExitCode run(const std::vector<std::string>& arguments) {
        out.str({});
        err.str({});
        const Environment environment{
            .makeBackend = [this]() -> std::unique_ptr<HidBackend> {
                if (devicesReal) {
                    return std::make_unique<test::RealLookingBackend>(bus.makeBackend());
                }
                return std::make_unique<ReportCountingBackend>(bus.makeBackend(), reportsHanded);
            },
            .makeGuard = [this] { return std::make_unique<StubGuard>(lockHeld); },
            .endCompanion =
                [this] {
                    // The call is counted before it is compared. With companionSurvivesFirst at 1
                    // the first call compares 1 > 1 and reports a program still there, the second
                    // compares 2 > 1 and reports it ended; at 0 the first call already succeeds.
                    ++companionEnds;
                    return CompanionOutcome{.ended = companionEnds > companionSurvivesFirst,
                                            .others = foreignCompanions};
                },
            .images = {.file = {},
                       .builtIn = std::span<const std::uint8_t, ImageSize>(image.data(), ImageSize),
                       .builtInIsPlaceholder = builtInIsPlaceholder,
                       .systemFiles = systemFiles,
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
            .catchStopSignals = [this] { ++signalsCaught; },
            .stopRequested = [this] { return stop.load(); },
        };
        return static_cast<ExitCode>(runCommandLine(arguments, environment));
    }

    // The writer's pause between bursts is where a test asks for a stop, or makes something
    // happen half-way.
    void sleep(int milliseconds) {
        // Pauses of any other length are not counted as bursts. No pause takes real time here, so
        // a whole update runs without waiting.
        if (milliseconds != UpdateEngine::BurstIntervalMs) {
            return;
        }
        // One count serves all devices and all runs of a test, since nothing but the test itself
        // sets it back.
        const int burst = ++bursts;
        if (stopAfterBursts > 0 && burst >= stopAfterBursts) {
            stop = true;
        }
        // The comparison is for equality, so the hook fires once as the count passes the middle of
        // the first image. A test that wants it again must first set `bursts` to 0.
        if (halfWay && burst == BurstsPerImage / 2) {
            halfWay();
        }
    }

    // Reads the device's program memory over the image window, so a test compares what arrived,
    // not what was reported.
    std::vector<std::uint8_t> written(const VirlokDevice& device) const {
        return device.programBytes(ImageFirstAddress, ImageSize);
    }

    // Lives as long as the test, while each run opens its own backend on it. Devices, their memory
    // and their slots therefore carry over from run to run; slots are numbered from 1 and appear
    // in the output as sim:1, sim:2 and so on.
    SimHidBus bus;
    // The vendor's key, made for the test: every image file the tests write is signed with it.
    test::SigningKey signer;
    test::CountingInhibitors inhibitors;
    std::vector<std::shared_ptr<VirlokDevice>> devices;
    // Handed to a run as a span of fixed length over this memory. A test may replace it before a
    // run, but only with exactly ImageSize bytes.
    std::vector<std::uint8_t> image = patternImage(3);
    std::ostringstream out;
    std::ostringstream err;
    // The answer to the confirmation question; left empty, it gives end of input at once.
    std::istringstream in;
    bool lockHeld = false;
    // The simulated devices pass for real ones: the placeholder image may not reach them.
    bool devicesReal = false;
    // Must agree with what `image` holds. It is not worked out from the bytes, so a test that puts
    // the placeholder into `image` sets this as well.
    bool builtInIsPlaceholder = false;
    std::vector<std::string> systemFiles;
    std::atomic<int> companionEnds{0};
    // How many ends the measuring program survives.
    int companionSurvivesFirst = 0;
    // Other users' measuring programs, which each end leaves alone.
    std::vector<ForeignCompanion> foreignCompanions;
    int signalsCaught = 0;
    // Stays set until a test clears it, so a later run in the same test would stop at its start.
    std::atomic<bool> stop{false};
    std::atomic<int> bursts{0};
    // Zero asks for no stop; a positive number asks for one in the pause after that many bursts.
    int stopAfterBursts = 0;
    // Called from within the writer's pause, so the update stands still until it returns. What it
    // captures must outlive the run.
    std::function<void()> halfWay;
    std::atomic<int> reportsHanded{0};
};

TEST(CliOptions, OnlyItsOwnCommandsAndOptionsLeaveTheWindow) {
    struct Case {
        std::vector<std::string> arguments;
        bool commandLine;
    };
    // `commandLine` tells who gets the arguments. Toolkit options with their values and a lone
    // --image with a value belong to the window; adding the word `list` behind the same --image
    // sends them to the command line.
    const Case cases[] = {
        {{}, false},
        {{"-platform", "offscreen"}, false},
        {{"--platform", "offscreen"}, false},
        {{"-style", "fusion"}, false},
        {{"-style=fusion", "-reverse", "-qwindowtitle", "Вирлок"}, false},
        {{"--image", "firmware.bin"}, false},
        {{"--image=firmware.bin", "-platform", "offscreen"}, false},
        {{"list"}, true},
        // Mistyped commands and options, the command line's options without a command and a
        // missing value are refused by the command line, never taken for the window.
        {{"stauts", "--json"}, true},
        {{"firmware.bin"}, true},
        {{"--verison"}, true},
        {{"-v"}, true},
        {{"--bogus"}, true},
        {{"-platform", "offscreen", "--bogus"}, true},
        {{"-platform=offscreen"}, true},
        {{"-platform"}, true},
        {{"--image"}, true},
        {{"--image", "--yes"}, true},
        {{"--image=", "-reverse"}, true},
        {{"--image", "firmware.bin", "list"}, true},
        {{"--json"}, true},
        {{"--device=/dev/hidraw0", "status"}, true},
        {{"status", "--json"}, true},
        {{"update", "--all"}, true},
        {{"--help"}, true},
        {{"--version"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCommandLine(c.arguments), c.commandLine)
            << ::testing::PrintToString(c.arguments);
    }
}

TEST_F(CliTest, WrongArgumentsAreAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {"list", "--yes"},
        {"status", "--all"},
        {"update", "--device"},
        {"update", "--bogus"},
        {"status", "--json=yes"},
        {"update", "--all", "--device", "sim:1"},
        {"list", "--image", "x"},
        // The central store's: --forward alone, --station only with --central, which takes no
        // --device; central-schema takes nothing.
        {"history", "--forward", "--json"},
        {"history", "--forward", "--central"},
        {"history", "--station", "a"},
        {"history", "--central", "--device", "sim:1"},
        {"central-schema", "--json"},
    };
    // Besides the exit code, each refusal has to point to the help text on the error stream.
    for (const auto& arguments : cases) {
        EXPECT_EQ(run(arguments), ExitCode::UsageError) << ::testing::PrintToString(arguments);
        EXPECT_NE(err.str().find("--help"), std::string::npos);
    }
}

// The nearest command or option is named when one is near enough to be what was meant.
TEST_F(CliTest, MistypedWordsAreAUsageErrorThatNamesTheNearest) {
    struct Case {
        std::vector<std::string> arguments;
        std::string told;
    };
    // An entry ending in a line break checks that nothing follows the message: "firmware.bin" and
    // "--bogus" resemble no known word, so no suggestion may be added. Entries without it match
    // just a part of the message. A single letter is matched too: -v leads to --version and -f to
    // --force.
    const Case cases[] = {
        {{"stauts", "--json"}, "Неизвестная команда: stauts; может быть, status?"},
        {{"lst"}, "Неизвестная команда: lst; может быть, list?"},
        {{"updte", "--yes"}, "Неизвестная команда: updte; может быть, update?"},
        {{"firmware.bin"}, "Неизвестная команда: firmware.bin\n"},
        {{"--json"}, "Параметр --json пишется после команды"},
        {{"--verison"}, "Неизвестный параметр: --verison; может быть, --version?"},
        {{"-v"}, "Неизвестный параметр: -v; может быть, --version?"},
        {{"--bogus"}, "Неизвестный параметр: --bogus\n"},
        {{"-platfrom", "offscreen"}, "Неизвестный параметр: -platfrom; может быть, -platform?"},
        {{"--imgae=firmware.bin"}, "может быть, --image?"},
        {{"-platform", "offscreen", "--yse"}, "Неизвестный параметр: --yse; может быть, --yes?"},
        {{"-platform", "offscreen", "list"}, "Команда list пишется первой"},
        {{"--image", "firmware.bin", "extra"}, "Лишний аргумент: extra"},
        {{"update", "--yse"}, "Неизвестный параметр: --yse; может быть, --yes?"},
        {{"update", "-f"}, "Неизвестный параметр: -f; может быть, --force?"},
        {{"status", "--devcie", "sim:1"}, "может быть, --device?"},
        {{"status", "--all"}, "Команда status не принимает параметр --all"},
        {{"list", "sim:1"}, "Лишний аргумент: sim:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), ExitCode::UsageError) << c.told;
        EXPECT_NE(err.str().find(c.told), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("Подробнее: virlok-updater --help"), std::string::npos);
        // The refusal goes to the error stream alone, so a script that reads the standard output
        // gets nothing it could take for a result.
        EXPECT_EQ(out.str(), "");
    }
}

// A forgotten value must not take the next option for itself: `--device --yes` is no device
// named "--yes".
TEST_F(CliTest, AMissingValueIsAUsageError) {
    const auto device = plug();
    // Empties the record after the set-up, so that any transfer found at the end was caused by the
    // refused commands.
    device->clearLog();
    struct Case {
        std::vector<std::string> arguments;
        std::string told;
    };
    // Two wordings are told apart: when another option follows, the message names it; when the
    // value is absent or empty after the equals sign, the message ends at once, which the line
    // break in the expected text checks. An --image followed by --help is refused as well, so the
    // help request does not hide the missing value.
    const Case cases[] = {
        {{"update", "--device", "--yes"},
         "Параметру --device нужно значение, а за ним идёт параметр --yes"},
        {{"update", "--yes", "--device"}, "Параметру --device нужно значение\n"},
        {{"update", "--device=", "--yes"}, "Параметру --device нужно значение\n"},
        {{"update", "--image", "--force", "--yes"}, "Параметру --image нужно значение, а за"},
        {{"--image", "--help"}, "Параметру --image нужно значение, а за"},
        {{"-platform"}, "Параметру -platform нужно значение"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), ExitCode::UsageError) << c.told;
        EXPECT_NE(err.str().find(c.told), std::string::npos) << err.str();
    }
    EXPECT_TRUE(device->transfers().empty());
}

TEST_F(CliTest, HelpListsTheExitCodesAndVersionNamesTheImage) {
    EXPECT_EQ(run({"--help"}), ExitCode::Success);
    // The two numbered lines tie the printed table to the exit codes that scripts rely on, 7 for
    // an interrupted run and 8 for a held lock.
    for (const char* line : {"  7   прерван", "  8   программа уже запущена", "--image ФАЙЛ",
                             "/usr/share/virlok-updater/firmware.bin"}) {
        EXPECT_NE(out.str().find(line), std::string::npos) << line;
    }
    EXPECT_EQ(run({"update", "--help"}), ExitCode::Success);
    EXPECT_NE(out.str().find("Коды завершения"), std::string::npos);

    EXPECT_EQ(run({"--version"}), ExitCode::Success);
    // Searching backwards from position 0 can match at the very start only, so this checks that
    // the output begins with the program's name.
    EXPECT_EQ(out.str().rfind("virlok-updater ", 0), 0u);
    // The expected line is built by the same description code, with the same bytes and no system
    // files, so a change of its wording does not break this test.
    const std::string builtIn =
        FirmwareChoice::resolve(
            {{}, std::span<const std::uint8_t, ImageSize>(image.data(), ImageSize), false, {}})
            .describe();
    EXPECT_NE(out.str().find("\n" + builtIn + "\n"), std::string::npos) << out.str();

    const auto file = std::filesystem::path(::testing::TempDir()) / "virlok_system.bin";
    // The file is left unsigned: --version is expected to name it all the same, whereas the tests
    // that write a file image to a device sign it first.
    test::writeBytes(file, patternImage(5));
    image = test::placeholderImage();
    builtInIsPlaceholder = true;
    systemFiles = {file.string()};
    EXPECT_EQ(run({"--version"}), ExitCode::Success);
    EXPECT_NE(out.str().find("Образ прошивки из системного каталога: " + file.string()),
              std::string::npos)
        << out.str();
    // With the system file in use, the output must not mention I1.08 at all, or the user would be
    // told a version that does not belong to that file.
    EXPECT_EQ(out.str().find("I1.08"), std::string::npos) << out.str();
}

TEST_F(CliTest, ListShowsEveryDeviceOrSaysThereIsNone) {
    // An empty list is a failure with its own code, and the explanation stays out of the standard
    // output.
    EXPECT_EQ(run({"list"}), ExitCode::NoDevice);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("не найден"), std::string::npos);

    plug();
    plug()->setParamByte(FirmwareMarkerAddress, MarkerErased);
    bus.plug(std::make_shared<VirlokDevice>());  // not opened below
    // Slot 3 is the device plugged in directly above; it is the third on the bus.
    bus.setOpenFailure(3, OpenFailure::AccessDenied);
    // One device that cannot be opened decides the exit code, yet the two readable ones are still
    // listed in full, in the order of their slots.
    EXPECT_EQ(run({"list"}), ExitCode::AccessDenied);
    EXPECT_EQ(out.str(),
              "123456789012345678901234  sim:1  маркер 1 (прошивка действительна), "
              "версия I1.08\n"
              "123456789012345678901234  sim:2  маркер 0x88 (ждёт полного "
              "обновления), версия I1.08\n"
              "sim:3  Нет доступа к Вирлок-18: установите правило udev 70-virlok.rules\n");
}

TEST_F(CliTest, StatusJsonHasStableKeys) {
    // A raw reading of 3000 comes out as 3277 mV, which counts as low; the same pair of numbers
    // serves the other battery tests.
    plug()->setBatteryRaw(3000);
    EXPECT_EQ(run({"status", "--json"}), ExitCode::Success);
    // The whole text is compared, so a renamed, moved or added key fails here before it can break
    // a script that reads this output.
    EXPECT_EQ(out.str(),
              "{\"device\":\"sim:1\",\"battery_mv\":3277,\"battery_low\":true,"
              "\"serial\":\"123456789012345678901234\",\"marker\":1,\"firmware_valid\":true,"
              "\"version\":\"I1.08\"}\n");
}

TEST_F(CliTest, StatusInRussianWarnsOfALowBattery) {
    plug()->setBatteryRaw(3000);
    // A second device with default battery values, to show that --device picks one and that
    // nothing about the other is printed.
    plug();
    EXPECT_EQ(run({"status", "--device", "sim:1"}), ExitCode::Success);
    EXPECT_EQ(out.str(),
              "Серийный номер: 123456789012345678901234\n"
              "Устройство: sim:1\n"
              "Батарея: 3277 мВ — Зарядите батарею\n"
              "Маркер прошивки: 1 (прошивка действительна)\n"
              "Версия прошивки: I1.08\n"
              "Состояние: Текущая версия прошивки I1.08\n");
    // Two devices are present, but none at slot 9: a named device that is missing is not replaced
    // by another.
    EXPECT_EQ(run({"status", "--device", "sim:9"}), ExitCode::NoDevice);
}

TEST_F(CliTest, StatusOfADeviceThatDoesNotAnswerFails) {
    // A hundred failing transfers outlast whatever the command tries, so no value gets through.
    plug()->scheduleFault(SimFault::GetFails, 100);
    EXPECT_EQ(run({"status", "--json"}), ExitCode::OtherFailure);
    // Unread values become null and the keys stay, the same set as in the successful answer, so a
    // reader need not test whether a key exists.
    EXPECT_EQ(out.str(),
              "{\"device\":\"sim:1\",\"battery_mv\":null,\"battery_low\":null,\"serial\":null,"
              "\"marker\":null,\"firmware_valid\":null,\"version\":null}\n");
}

TEST_F(CliTest, UpdateWritesTheWholeImageAndMarksItValid) {
    const auto device = plug();
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Success) << err.str();
    EXPECT_EQ(written(*device), image);
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
    // The standard output carries one line of result per device; the progress and the session's
    // messages go to the error stream.
    EXPECT_EQ(out.str(), "sim:1: прошивка обновлена\n");
    // The measuring program is ended once for the one device updated.
    EXPECT_EQ(companionEnds, 1);
    std::string tenths;
    // Builds the ten lines from 10% to 100% as one text. Finding it whole proves that they came in
    // order, without repeats and with nothing between them.
    for (int tenth = 1; tenth <= 10; ++tenth) {
        tenths += "sim:1: " + std::to_string(tenth * 10) + "%\n";
    }
    EXPECT_NE(err.str().find(tenths), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("sim:1: Прошивка успешно\n"), std::string::npos);
}

TEST_F(CliTest, UpdateAsksFirstAndAnUnconfirmedOneTouchesNothing) {
    struct Case {
        std::string answer;
        ExitCode code;
    };
    // An empty answer is end of input, as when no one is there to reply, and counts as a refusal
    // just like "н". Only "д" starts the update.
    for (const Case& c : {Case{"", ExitCode::NotConfirmed}, Case{"н\n", ExitCode::NotConfirmed},
                          Case{"д\n", ExitCode::Success}}) {
        const auto device = plug();
        device->clearLog();
        // The previous case may have read to the end of the input, and that state survives a new
        // text. Without clearing it, the next answer could not be read and "д" would look like no
        // answer.
        in.clear();
        in.str(c.answer);
        // Each pass leaves its device plugged in, so the newest one has to be named by its slot.
        EXPECT_EQ(run({"update", "--device", "sim:" + std::to_string(devices.size())}), c.code)
            << c.answer;
        EXPECT_NE(err.str().find("? [д/Н]"), std::string::npos);
        if (c.code == ExitCode::NotConfirmed) {
            EXPECT_NE(err.str().find("ничего не записано, прошивка прежняя. Чтобы обновлять без "
                                     "вопроса, добавьте --yes\n"),
                      std::string::npos)
                << err.str();
        }
        const auto commands = device->commands();
        // Exactly one erase for the confirmed case and none for the others: the question comes
        // before anything that could damage the firmware.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), Cmd::EraseProgram),
                  c.code == ExitCode::Success ? 1 : 0);
    }
    // Three runs but one end of the measuring program: the refused ones left it running.
    EXPECT_EQ(companionEnds, 1);
}

TEST_F(CliTest, LowBatteryRefusesUnlessForced) {
    const auto device = plug();
    device->setBatteryRaw(3000);
    // Drops the set-up traffic, so that the command counts below belong to the refused run.
    device->clearLog();
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::BatteryLow);
    EXPECT_NE(out.str().find("батарея разряжена (3277 мВ"), std::string::npos) << out.str();
    const auto commands = device->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), Cmd::PrepareUpdate), 0);
    // The battery is judged before the measuring program is ended, so a refusal does not cost the
    // user a running measurement.
    EXPECT_EQ(companionEnds, 0);

    // The battery is still low; --force alone makes the difference.
    EXPECT_EQ(run({"update", "--yes", "--force"}), ExitCode::Success);
    EXPECT_EQ(written(*device), image);
}

// The measuring program is ended by each device's update before its first request; one that
// outlives the wait leaves that device untouched.
TEST_F(CliTest, AMeasuringProgramThatStaysStartsNothing) {
    const auto device = plug();
    device->clearLog();
    // The first attempt to end the program fails and the second succeeds, so the two runs below
    // differ in nothing else.
    companionSurvivesFirst = 1;
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::OtherFailure);
    EXPECT_EQ(out.str(), "sim:1: Обновление не начато: программа Lumetra.exe не завершилась\n");
    const auto commands = device->commands();
    // WriteParam belongs in this list because the marker is written through it: a marker changed
    // without an update would leave good firmware declared invalid.
    for (const std::uint8_t command : {Cmd::WriteParam, Cmd::PrepareUpdate, Cmd::EraseProgram}) {
        EXPECT_EQ(std::count(commands.begin(), commands.end(), command), 0) << int{command};
    }

    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Success);
    // One attempt for each run: the refused run did not try again by itself.
    EXPECT_EQ(companionEnds, 2);
}

// Another user's measuring program is no process of this user's to end: each update names it
// in one line and goes on, and the user's own one that stays still starts nothing.
TEST_F(CliTest, AnotherUsersMeasuringProgramIsNamedAndRefusesNothing) {
    foreignCompanions = {{4242, "пользователь nobody"}, {4343, "пользователь bob"}};
    const std::string named =
        "Программа Lumetra.exe другого пользователя оставлена работать (процесс 4242, пользователь "
        "nobody; процесс 4343, пользователь bob): завершить её может только её владелец\n";
    struct Case {
        int ownSurvives;
        ExitCode code;
    };
    // With 0 the user's own program ends at the first attempt; with 1 it outlives the single
    // attempt of this run. The other users' programs are reported in both cases and must not
    // change the outcome.
    for (const Case& c : {Case{0, ExitCode::Success}, Case{1, ExitCode::OtherFailure}}) {
        const auto device = plug();
        device->clearLog();
        // The count has to restart for each case, or the attempt of the first pass would already
        // satisfy the second and its program would seem to end.
        companionEnds = 0;
        companionSurvivesFirst = c.ownSurvives;
        const std::string node = "sim:" + std::to_string(devices.size());
        EXPECT_EQ(run({"update", "--yes", "--device", node}), c.code) << out.str() << err.str();
        // The two streams are joined because the test asks that the line be printed once, not on
        // which stream.
        const std::string printed = out.str() + err.str();
        const std::size_t at = printed.find(node + ": " + named);
        EXPECT_NE(at, std::string::npos) << printed;
        // The phrase stands near the start of the line, and this search begins close to the line's
        // end. A match would therefore mean that the line was printed a second time.
        EXPECT_EQ(printed.find("другого пользователя", at + named.size()), std::string::npos)
            << printed;
        const auto commands = device->commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), Cmd::EraseProgram),
                  c.code == ExitCode::Success ? 1 : 0);
    }
}

TEST_F(CliTest, InterruptStopsBetweenBlocksAndLeavesTheDeviceWaiting) {
    const auto device = plug();
    // The stop is asked for in the tenth pause, when ten bursts are through and the erase is long
    // done.
    stopAfterBursts = 10;
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Interrupted);
    EXPECT_EQ(signalsCaught, 1);
    // The firmware is incomplete at this point, so the marker must keep saying so; the device then
    // asks for a full update the next time.
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(out.str(), "sim:1: прервано; устройство ждёт полного обновления (маркер 0x88)\n");
    EXPECT_NE(err.str().find("sim:1: Прошивка прервана\n"), std::string::npos);
    // Whole bursts only: the stop came between two of them.
    const auto commands = device->commands();
    const auto blocks = std::count(commands.begin(), commands.end(), Cmd::WriteBlock);
    // The divisor is the number of blocks in one burst. A stop inside a burst would leave a
    // remainder.
    EXPECT_EQ(blocks % (ImageSize / BlockSize / BurstsPerImage), 0);
    // Zero would pass the check above as well, so this makes sure that writing had begun.
    EXPECT_GT(blocks, 0);
}

TEST_F(CliTest, StopBeforeTheStartLeavesTheFirmwareAlone) {
    const auto device = plug();
    // Set before the run, as if the user had interrupted it at once.
    stop = true;
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Interrupted);
    // The marker is changed before the erase, so a marker still valid shows that the update had
    // not reached even that step.
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
}

TEST_F(CliTest, FailuresHaveTheirOwnCodes) {
    struct Case {
        const char* name;
        std::uint8_t command;
        SimFault fault;
        ExitCode code;
    };
    for (const Case& c :
         {Case{"erase", Cmd::EraseProgram, SimFault::EraseRefused, ExitCode::EraseFailed},
          Case{"block", Cmd::WriteBlock, SimFault::WrongSum, ExitCode::BlockFailed}}) {
        const auto device = plug();
        // The fault is tied to one command, so the steps before it succeed and the update fails
        // exactly where the case says.
        device->scheduleFaultFor(c.command, c.fault);
        EXPECT_EQ(run({"update", "--yes", "--device", "sim:" + std::to_string(devices.size())}),
                  c.code)
            << c.name;
        // Both failures come after the marker was changed, and neither path may set it back to
        // valid.
        EXPECT_NE(device->paramByte(FirmwareMarkerAddress), MarkerValid) << c.name;
    }
    // Reuses the first device, whose slot is still occupied; being refused at opening has a code
    // apart from the failures of the writing.
    bus.setOpenFailure(1, OpenFailure::AccessDenied);
    EXPECT_EQ(run({"update", "--yes", "--device", "sim:1"}), ExitCode::AccessDenied);
}

// Where a command says that a device failed, it names why the transfer failed.
TEST_F(CliTest, FailuresNameTheFailedTransfersReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::uint8_t failing;
        int transfers;
        ExitCode code;
        std::string said;
    };
    const std::string why = "(устройство не ответило вовремя)";
    // clang-format off
    const Case cases[] = {
        {{"list"}, Cmd::ReadParam, 3, ExitCode::OtherFailure,
            "—  sim:1  не отвечает " + why},
        {{"status"}, Cmd::ReadParam, 3, ExitCode::OtherFailure,
            "Устройство не отвечает " + why},
        {{"update", "--yes"}, Cmd::ReadParam, 3, ExitCode::OtherFailure,
            "устройство не отвечает " + why + ", обновление не начато"},
        {{"update", "--yes"}, Cmd::EraseProgram, 3, ExitCode::EraseFailed,
            "сбой очистки " + why + "; прошивка"},
        {{"update", "--yes"}, Cmd::WriteBlock, 100, ExitCode::BlockFailed,
            "сбой записи блока " + why + "; устройство ждёт полного обновления (маркер 0x88)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The fault goes onto a fresh device, so nothing left over from the previous case can fail
        // here.
        plug()->scheduleFaultFor(c.failing, SimFault::GetFails, c.transfers);
        EXPECT_EQ(run(c.arguments), c.code) << c.said;
        EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
        // These commands name no device, so the bus may hold just one at a time. `devices` keeps
        // its entry, which is why its size is still the right slot.
        bus.unplug(static_cast<int>(devices.size()));
    }
}

// A device that another program has open is not talked to: each command says why and ends
// with the lock's code.
TEST_F(CliTest, DeviceBusyWithAnotherProgramIsLeftAlone) {
    const auto device = plug();
    bus.setOpenFailure(1, OpenFailure::Busy);
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    // The JSON form says "busy" where the other forms use a sentence; all four end with the same
    // code.
    const Case cases[] = {
        {{"list"}, "sim:1  устройство занято другой программой\n"},
        {{"status"}, "sim:1: устройство занято другой программой\n"},
        {{"status", "--json"}, "{\"device\":\"sim:1\",\"error\":\"busy\"}\n"},
        {{"update", "--yes"}, "устройство занято другой программой"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), ExitCode::LockHeld) << c.arguments.front();
        // The commands differ in the stream they use for this message, so both are searched.
        EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos)
            << out.str() << err.str();
    }
    // Even a read could disturb the other program, so not a single transfer is allowed.
    EXPECT_TRUE(device->transfers().empty());
}

// A bench script keys on these words: status --json and update --json name a device that could
// not be opened alike, and end with the same code.
TEST_F(CliTest, AnUnopenedDeviceHasOneWordAndCodeInEveryCommand) {
    struct Case {
        OpenFailure failure;
        const char* word;
        ExitCode code;
    };
    const Case cases[] = {
        {OpenFailure::AccessDenied, "access-denied", ExitCode::AccessDenied},
        {OpenFailure::Busy, "busy", ExitCode::LockHeld},
        {OpenFailure::Gone, "gone", ExitCode::NoDevice},
        {OpenFailure::Other, "cannot-open", ExitCode::OtherFailure},
    };
    plug();
    // The same device serves all cases: a new failure replaces the previous one in its slot.
    for (const Case& c : cases) {
        bus.setOpenFailure(1, c.failure);
        EXPECT_EQ(run({"status", "--json"}), c.code) << c.word;
        EXPECT_EQ(out.str(), "{\"device\":\"sim:1\",\"error\":\"" + std::string(c.word) + "\"}\n");
        EXPECT_EQ(run({"update", "--yes", "--json"}), c.code) << c.word;
        // The update prints more fields than the status, so a part is searched. The commas on both
        // sides make the match cover a whole field.
        EXPECT_NE(out.str().find(",\"outcome\":\"" + std::string(c.word) + "\","),
                  std::string::npos)
            << out.str();
        EXPECT_NE(
            out.str().find(",\"exit_code\":" + std::to_string(static_cast<int>(c.code)) + ","),
            std::string::npos)
            << out.str();
    }
}

TEST_F(CliTest, SeveralDevicesNeedADeviceOrAll) {
    plug();
    plug();
    // No device is chosen on the user's behalf when two are present; the message must lead to
    // --all.
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::UsageError);
    EXPECT_NE(err.str().find("--all"), std::string::npos);
}

TEST_F(CliTest, UpdateAllGoesOnWhereOneDeviceFails) {
    plug();
    // Only the second of three fails, so there is a device before it and one after it to show that
    // neither suffers.
    plug()->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
    plug();
    // The failure decides the code although the last device succeeded; a script that looks at the
    // code alone still learns that something went wrong.
    EXPECT_EQ(run({"update", "--all", "--yes"}), ExitCode::BlockFailed);
    EXPECT_EQ(out.str(),
              "sim:1: прошивка обновлена\n"
              "sim:2: сбой записи блока; устройство ждёт полного обновления (маркер 0x88)\n"
              "sim:3: прошивка обновлена\n");
    EXPECT_EQ(written(*devices[0]), image);
    EXPECT_EQ(written(*devices[2]), image);
    EXPECT_EQ(devices[1]->paramByte(FirmwareMarkerAddress), MarkerErased);
    EXPECT_EQ(devices[2]->paramByte(FirmwareMarkerAddress), MarkerValid);
}

TEST_F(CliTest, AHeldLockIsSaidAndTouchesNoDevice) {
    const auto device = plug();
    device->clearLog();
    lockHeld = true;
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::LockHeld);
    EXPECT_EQ(run({"list"}), ExitCode::LockHeld);
    // Reads the text of the `list` run, since each run empties the stream first.
    EXPECT_NE(err.str().find("уже запущена"), std::string::npos);
    EXPECT_TRUE(device->transfers().empty());
    // The lock is checked before the measuring program is ended: the running instance may be using
    // the device, and this start must leave everything alone.
    EXPECT_EQ(companionEnds, 0);
}

TEST_F(CliTest, AWrongImageIsRefusedBeforeAnyDeviceIsTouched) {
    const auto device = plug();
    device->clearLog();
    const auto directory = std::filesystem::path(::testing::TempDir());
    const auto shortImage = directory / "virlok_short.bin";
    // The file is one byte short. The unnamed stream is closed at the end of this statement, so
    // all bytes are on disk before the run reads them.
    std::ofstream(shortImage, std::ios::binary) << std::string(ImageSize - 1, 'x');
    EXPECT_EQ(run({"update", "--yes", "--image", shortImage.string()}), ExitCode::ImageRefused);
    // 114687 is the size of the short file, one below the required 114688: the message tells the
    // user what was found.
    EXPECT_NE(err.str().find("114687"), std::string::npos) << err.str();
    // In the program's words whatever the locale; the system's own follow as a detail.
    EXPECT_EQ(run({"update", "--yes", "--image", (directory / "missing.bin").string()}),
              ExitCode::ImageRefused);
    EXPECT_NE(err.str().find("missing.bin не найден\n  сообщение системы: "), std::string::npos)
        << err.str();
    // Covers both refusals above, since the record was emptied before the first of them.
    EXPECT_TRUE(device->transfers().empty());

    const auto other = patternImage(9);
    const auto goodImage = directory / "virlok_good.bin";
    test::writeBytes(goodImage, other);
    // Signed after the bytes are written, because a signature holds for the exact content.
    signer.sign(goodImage);
    // The form with the equals sign, where the refusals above used a separate word; both must lead
    // to the same file.
    EXPECT_EQ(run({"update", "--yes", "--image=" + goodImage.string()}), ExitCode::Success);
    EXPECT_EQ(written(*device), other);
    EXPECT_NE(err.str().find("SHA-256"), std::string::npos) << err.str();
}

// A session keeps the image it sends, whoever chose it: a face that goes while its session is
// left running (a window closed mid-update) frees nothing that the remaining blocks are read
// from.
TEST_F(CliTest, ASessionKeepsTheFileImageItWasGiven) {
    const auto device = plug();
    const auto other = patternImage(11);
    const auto file = std::filesystem::path(::testing::TempDir()) / "virlok_kept.bin";
    test::writeBytes(file, other);
    signer.sign(file);
    // The session below keeps a reference to the backend, so the backend is declared first and is
    // destroyed last.
    std::unique_ptr<HidBackend> backend = bus.makeBackend();
    const HidDeviceInfo info = backend->presentDevices().front();
    OpenFailure failure = OpenFailure::None;
    std::unique_ptr<FeatureDevice> connection = backend->open(info, failure);
    ASSERT_NE(connection, nullptr);

    ImageSources rules;
    rules.trust = signer.trustedAlone();
    // Held by pointer so that the test can destroy the choice at a moment of its own, while the
    // session still exists.
    auto chosen = std::make_unique<FirmwareChoice>(FirmwareChoice::fromFile(file.string(), rules));
    PrintedSession session(
        std::move(connection), info, *backend,
        {.line = [](const QString&) {}, .progress = [](int, int) {}, .sleep = [](int) {}},
        chosen->forUpdate(),
        {.inhibitor = inhibitors.source(), .endCompanion = [] { return CompanionOutcome{}; }},
        nullptr);
    // From here on the session has to live from what it took out of forUpdate().
    chosen.reset();
    // Memory of the same size, handed out again and written over.
    const std::vector<std::uint8_t> reused(ImageSize, 0xA5);
    session.poll();
    EXPECT_EQ(session.update([] { return false; }), UpdateOutcome::Succeeded);
    EXPECT_EQ(written(*device), other);
    // Reads the vector after the update, so that it has to stay in place and filled until then.
    EXPECT_EQ(reused.front(), 0xA5);
}

// A build without a real image carries the placeholder: it may reach the simulated devices of
// the tests and the demo, never a real one, and a file holding it is refused as well.
TEST_F(CliTest, ThePlaceholderNeverReachesARealDevice) {
    const auto device = plug();
    const auto placeholder = test::placeholderImage();
    image = placeholder;
    builtInIsPlaceholder = true;
    // With this flag the bus offers the same devices through a backend that does not call them
    // simulated.
    devicesReal = true;

    EXPECT_EQ(run({"update", "--yes"}), ExitCode::ImageRefused);
    // The image is judged before the first request, so the device has not even been asked for its
    // state.
    EXPECT_TRUE(device->requests().empty());
    EXPECT_NE(out.str().find(Utf8(PlaceholderRefusedLine)), std::string::npos) << out.str();

    const auto file = std::filesystem::path(::testing::TempDir()) / "virlok_placeholder.bin";
    test::writeBytes(file, placeholder);
    EXPECT_EQ(run({"update", "--yes", "--image", file.string()}), ExitCode::ImageRefused);
    EXPECT_TRUE(device->requests().empty());

    // Same image and same device, now known as simulated: what the device is makes the difference,
    // not the bytes.
    devicesReal = false;
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Success);
    EXPECT_EQ(written(*device), image);
}

// The command line keeps its own handle on the device it erased: what else comes and goes on
// the bus half-way never reaches the update.
TEST_F(CliTest, AnotherDevicesEventHalfWayLeavesTheUpdateToItsDevice) {
    enum class Event { PlugVirlok, ReplugOther, PlugKeyboard };
    struct Case {
        const char* name;
        Event event;
    };
    for (const Case& c : {Case{"a second Вирлок-18 plugged in", Event::PlugVirlok},
                          Case{"the other Вирлок-18 replugged", Event::ReplugOther},
                          Case{"a keyboard plugged in", Event::PlugKeyboard}}) {
        // The devices are plugged in on the bus directly, so their slots are kept from plug() and
        // not taken from devices.size(). Nothing is unplugged at the end of a pass, so later cases
        // meet a fuller bus.
        const auto other = std::make_shared<VirlokDevice>();
        const int otherSlot = bus.plug(other);
        const auto device = std::make_shared<VirlokDevice>();
        const int slot = bus.plug(device);
        // Without this the count would already be past the middle after the first case, and the
        // event of the next two would not happen.
        bursts = 0;
        halfWay = [&] {
            if (c.event == Event::PlugVirlok) {
                bus.plug(std::make_shared<VirlokDevice>());
            } else if (c.event == Event::ReplugOther) {
                bus.unplug(otherSlot);
                // The same device object returns after its unplug, as a cable pulled and put back
                // would have it.
                bus.plug(other);
            } else {
                bus.plug(std::make_shared<PlainHid>(0x046D, 0xC31C));
            }
        };
        // From here the other device's record covers the run alone, and it has to stay empty: it
        // is neither asked nor written to, even right after its return.
        other->clearLog();
        EXPECT_EQ(run({"update", "--yes", "--device", "sim:" + std::to_string(slot)}),
                  ExitCode::Success)
            << c.name << '\n'
            << out.str();
        EXPECT_EQ(written(*device), image) << c.name;
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid) << c.name;
        EXPECT_TRUE(other->requests().empty()) << c.name;
        // The hook refers to variables of this pass, which are about to go out of scope.
        halfWay = nullptr;
    }
}

// An input report is the loss of the device for the command line as for the window.
TEST_F(CliTest, AnInputReportFromTheDeviceStopsItsUpdate) {
    const auto device = plug();
    // Handed over before the next burst, as the window's event loop would between two ticks.
    halfWay = [&] {
        bus.sendInputReport(1, {0x01});
        // The update waits in its pause while this loops, so the report is fully handled before
        // another block goes out. Without the wait the result would depend on which side is
        // faster. The loop relies on the session reading reports from slot 1.
        while (reportsHanded.load() == 0) {
            std::this_thread::yield();
        }
    };
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::OtherFailure);
    EXPECT_EQ(out.str(), "sim:1: обновление остановлено; устройство ждёт полного обновления\n");
    // The loss came after the erase, so the device must go on asking for a full update.
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    // Fewer blocks than the image has: the writing really ended early and was not just reported as
    // stopped.
    EXPECT_LT(countOf(*device, Cmd::WriteBlock), static_cast<std::size_t>(ImageSize / BlockSize));
}

TEST_F(CliTest, ABatteryThatCouldNotBeReadRefusesUnlessForced) {
    const auto device = plug();
    // The fault hits the battery reading alone; all other requests work.
    device->scheduleFaultFor(Cmd::ReadBattery, SimFault::GetFails, 100);
    // An unknown voltage is treated like a low one, with the same code; only the text tells them
    // apart.
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::BatteryLow);
    EXPECT_NE(out.str().find("напряжение батареи не прочитано"), std::string::npos) << out.str();
    EXPECT_EQ(countOf(*device, Cmd::PrepareUpdate), 0u);

    // Scheduled again so that the forced run surely meets an unreadable battery too.
    device->scheduleFaultFor(Cmd::ReadBattery, SimFault::GetFails, 100);
    EXPECT_EQ(run({"update", "--yes", "--force"}), ExitCode::Success) << out.str();
    EXPECT_EQ(written(*device), image);
}

// The computer stays awake from the erase to every end of an update, one inhibitor a device.
TEST_F(CliTest, EveryUpdateHoldsTheSleepInhibitorUntilItsEnd) {
    struct Case {
        const char* name;
        int devices;
        int stopAfter;
        bool blockFails;
        ExitCode code;
    };
    // The fields are the number of devices, the burst after which a stop is asked for (0 for
    // none), whether a block fails, and the expected code.
    for (const Case& c : {Case{"success", 1, 0, false, ExitCode::Success},
                          Case{"a failed block", 1, 0, true, ExitCode::BlockFailed},
                          Case{"Ctrl-C", 1, 10, false, ExitCode::Interrupted},
                          Case{"--all", 3, 0, false, ExitCode::Success},
                          Case{"--all with Ctrl-C", 3, 10, false, ExitCode::Interrupted}}) {
        // Clears the slots of all earlier cases, so that --all finds the devices of this case and
        // a run without it finds a single one.
        for (int slot = 1; slot <= static_cast<int>(devices.size()); ++slot) {
            bus.unplug(slot);
        }
        for (int index = 0; index < c.devices; ++index) {
            const auto device = plug();
            if (c.blockFails) {
                device->scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
            }
        }
        // The fixture's counter keeps rising through the cases, so each case is judged by the
        // difference.
        const int takenBefore = inhibitors.taken();
        int heldHalfWay = 0;
        // Burst count and stop flag both survive a run; left alone, the stop of one case would end
        // the next before it began.
        bursts = 0;
        stop = false;
        stopAfterBursts = c.stopAfter;
        // Looks from inside a running update, where the inhibitor has to be in force. A total
        // taken afterwards could not show when it was held.
        halfWay = [&] { heldHalfWay = inhibitors.held(); };
        std::vector<std::string> arguments = {"update", "--yes"};
        if (c.devices > 1) {
            arguments.emplace_back("--all");
        }
        EXPECT_EQ(run(arguments), c.code) << c.name << '\n' << out.str();
        // A stop asked for early may keep some devices from starting at all.
        const int taken = inhibitors.taken() - takenBefore;
        if (c.stopAfter == 0) {
            EXPECT_EQ(taken, c.devices) << c.name;
        } else {
            EXPECT_GE(taken, 1) << c.name;
        }
        // The rule all five cases share: whether the update succeeded, failed or was stopped,
        // nothing is left that would keep the computer awake.
        EXPECT_EQ(inhibitors.held(), 0) << c.name;
        // A failed or stopped update may end before the middle, and then the hook has not run and
        // the value is still 0.
        if (c.stopAfter == 0 && !c.blockFails) {
            EXPECT_GE(heldHalfWay, 1) << c.name;
        }
        halfWay = nullptr;
    }
}

// A distribution's build carries the placeholder; with a firmware file in the system's location
// it updates real devices, and says which image it sends.
TEST_F(CliTest, ASystemImageUpdatesRealDevicesInAPlaceholderBuild) {
    const auto device = plug();
    image = test::placeholderImage();
    builtInIsPlaceholder = true;
    devicesReal = true;
    const auto file = std::filesystem::path(::testing::TempDir()) / "virlok_packaged.bin";
    const auto firmware = patternImage(11);
    test::writeBytes(file, firmware);
    signer.sign(file);
    // The first path does not exist and the second does: an absent file is passed over in favour
    // of the next one.
    systemFiles = {(file.parent_path() / "virlok_absent.bin").string(), file.string()};

    EXPECT_EQ(run({"update", "--yes"}), ExitCode::Success) << err.str();
    EXPECT_EQ(written(*device), firmware);
    EXPECT_NE(err.str().find("Образ прошивки из системного каталога: " + file.string()),
              std::string::npos)
        << err.str();

    // The same path now holds five bytes. A system file that is there but has the wrong size ends
    // the command with a refusal; it is not skipped in favour of the built-in image.
    test::writeBytes(file, std::vector<std::uint8_t>(5, 0));
    EXPECT_EQ(run({"update", "--yes"}), ExitCode::ImageRefused);
    EXPECT_NE(err.str().find("имеет 5 байт"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace virlok::cli
