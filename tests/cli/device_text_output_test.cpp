// What a device answers reaches no one raw: list, status, update and history, as text and as
// JSON, with a version whose characters are no version's, and with records of older programs
// that kept such text.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "engine/update_history.h"
#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "support/quiet_command_line.h"

namespace virlok::test {
namespace {

using namespace std::string_view_literals;

std::string bytesOf(std::string_view text) {
    std::string shown;
    for (const char byte : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(byte));
        shown += hex;
    }
    return shown;
}

// What a terminal, a window or a JSON reader may be handed: well-formed UTF-8 with no control
// but the newline that ends a line, no C1 control and no bidirectional embedding, override or
// isolate. Decoded by Qt rather than by the program's own decoder.
void expectShowable(const std::string& output, const std::string& what) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(output.data(), std::ssize(output)));
    EXPECT_FALSE(decoder.hasError()) << what << ": not UTF-8: " << bytesOf(output);
    for (const char32_t code : text.toUcs4()) {
        const bool control = (code < 0x20 && code != '\n') || (code >= 0x7F && code <= 0x9F);
        const bool bidi = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        EXPECT_FALSE(control || bidi) << what << ": U+" << std::hex << unsigned{code} << " in\n"
                                      << output;
    }
}

// Every line one JSON object, as a strict reader takes it.
void expectJsonLines(const std::string& output, const std::string& what) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(line.data(), std::ssize(line)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError)
            << what << ": " << error.errorString().toStdString() << ": " << line;
        EXPECT_TRUE(document.isObject()) << what << ": " << line;
    }
}

class DeviceTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->setParamByte(FirmwareMarkerAddress, MarkerValid);
        bus.plug(device);
    }

    // Runs the command and checks all it printed; keeps its JSON lines for their schema.
    std::string run(const std::vector<std::string>& arguments, const std::string& what) {
        cli.forget();
        cli.run(arguments);
        const std::string label = what + ": " + ::testing::PrintToString(arguments);
        expectShowable(cli.out(), label);
        expectShowable(cli.err(), label);
        if (arguments.back() == "--json") {
            expectJsonLines(cli.out(), label);
            jsonLines[arguments.front()] += cli.out();
        }
        return cli.out();
    }

    // The lines each command printed under --json, against its schema in docs/json/ as
    // json_schema_test checks the demo's.
    void expectLinesHoldToTheirSchemas() {
        for (const auto& [command, lines] : jsonLines) {
            const auto file = std::filesystem::path(scratch.path().toStdString()) / command;
            std::ofstream(file, std::ios::binary) << lines;
            const std::string source = VIRLOK_SOURCE_DIR;
            const std::string check =
                "/usr/bin/python3 '" + source + "/tests/support/check_json_lines.py' '" + source +
                "/docs/json/" + command + ".schema.json' '" + file.string() + "'";
            EXPECT_EQ(std::system(check.c_str()), 0) << command << ":\n" << lines;
        }
    }

    QTemporaryDir scratch;
    SimHidBus bus;
    std::shared_ptr<VirlokDevice> device = std::make_shared<VirlokDevice>();
    std::shared_ptr<UpdateHistory> history = std::make_shared<UpdateHistory>(
        std::filesystem::path(scratch.path().toStdString()) / "history.sqlite");
    QuietCommandLine cli{[this] { return bus.makeBackend(); }, history};
    std::map<std::string, std::string> jsonLines;
};

// Each command on a device whose version answer holds controls or ill-formed UTF-8: nothing of
// it raw, no version shown where it is none, and a real one shown without its padding.
TEST_F(DeviceTextTest, AVersionReachesEveryOutputShowableOrNotAtAll) {
    struct Case {
        const char* name;
        std::string_view answered;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"a real version", "I1.08", "I1.08"},
        {"a padded one", "A1.0\0"sv, "A1.0"},
        {"ESC c, a terminal reset",
         "Ax\x1B"
         "c\0"sv,
         std::nullopt},
        {"CSI, NUL and y diaeresis",
         "\x9B"
         "2J\0\xFF"sv,
         std::nullopt},
        {"a zero inside",
         "I1.\0"
         "8"sv,
         std::nullopt},
        {"DEL",
         "I1\x7F"
         "08",
         std::nullopt},
        {"a Latin-1 letter",
         "\xC9"
         "1.08",
         std::nullopt},
        {"a lone byte of UTF-8",
         "I1\xE2"
         "08",
         std::nullopt},
        {"a digit first", "11.08", std::nullopt},
    };
    for (const Case& c : cases) {
        device->setVersion(c.answered);
        const std::string version = c.version.value_or("");
        const std::string json = c.version ? "\"" + version + "\"" : "null";

        const std::string list = run({"list"}, c.name);
        EXPECT_EQ(list.find(", версия " + version + "\n") != std::string::npos,
                  c.version.has_value())
            << c.name << ": " << list;
        if (!c.version) {
            EXPECT_EQ(list.find("версия"), std::string::npos) << c.name << ": " << list;
        }
        EXPECT_NE(run({"list", "--json"}, c.name).find("\"version\":" + json + "}"),
                  std::string::npos)
            << c.name << ": " << cli.out();
        const std::string status = run({"status"}, c.name);
        const std::string expected =
            c.version ? "Версия прошивки: " + version + "\nСостояние: Текущая версия прошивки " +
                            version + "\n"
                      : "Версия прошивки: не прочитана\nСостояние: Перезагрузите прошивку\n";
        EXPECT_NE(status.find(expected), std::string::npos) << c.name << ": " << status;
        EXPECT_NE(run({"status", "--json"}, c.name).find("\"version\":" + json + "}"),
                  std::string::npos)
            << c.name << ": " << cli.out();
        // Declined without an answer: its record keeps the version the poll read.
        EXPECT_NE(run({"update", "--json"}, c.name).find("\"outcome\":\"declined\""),
                  std::string::npos)
            << c.name << ": " << cli.out();
        run({"history", "--limit", "1"}, c.name);
        EXPECT_NE(run({"history", "--limit", "1", "--json"}, c.name)
                      .find("\"version_before\":" + json + ","),
                  std::string::npos)
            << c.name << ": " << cli.out();
    }
    expectLinesHoldToTheirSchemas();
}

// An older program kept the version as the device gave it, and the file may hold a serial number
// this program never wrote: the history shows neither raw, in its table or as JSON.
TEST_F(DeviceTextTest, TheHistoryShowsWhatOlderRecordsKeptShowableOrNotAtAll) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string serial;
        std::optional<std::string> versionBefore;
        // As the table shows them, and as JSON writes them.
        std::string shownSerial;
        std::string jsonSerial;
        std::string jsonVersion;
    };
    const Case cases[] = {
        {"a real version with its padding", "112131415161718191A1B1C1", std::string("I1.0\0", 5),
         "112131415161718191A1B1C1", "\"112131415161718191A1B1C1\"", "\"I1.0\""},
        {"ESC c",
         "12\x1B"
         "c34",
         std::string("Ax\x1B"
                     "c\0",
                     5),
         "12\\x1Bc34", "\"12\\\\x1Bc34\"", "null"},
        {"CSI and y diaeresis",
         "\xC2\x9B"
         "2J",
         std::string("\x9B"
                     "2J\0\xFF",
                     5),
         "\\x9B2J", "\"\\\\x9B2J\"", "null"},
        {"a right-to-left override",
         "12\xE2\x80\xAE"
         "34",
         "I1.08", "12\\u202E34", "\"12\\\\u202E34\"", "\"I1.08\""},
        {"an isolate",
         "\xE2\x81\xA6"
         "56",
         std::nullopt, "\\u206656", "\"\\\\u206656\"", "null"},
        {"ill-formed UTF-8",
         "\xFF"
         "12",
         "\xFF\xFF\xFF\xFF\xFF", replacement + "12", "\"" + replacement + "12\"", "null"},
    };
    for (const Case& c : cases) {
        UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
        record.serial = c.serial;
        record.device = "sim:1";
        record.versionBefore = c.versionBefore;
        ASSERT_TRUE(history->add(record).id) << c.name;

        const std::string table = run({"history", "--limit", "1"}, c.name);
        EXPECT_NE(table.find(c.shownSerial), std::string::npos) << c.name << ": " << table;
        const std::string json = run({"history", "--limit", "1", "--json"}, c.name);
        EXPECT_NE(json.find("\"serial\":" + c.jsonSerial + ","), std::string::npos)
            << c.name << ": " << json;
        EXPECT_NE(json.find("\"version_before\":" + c.jsonVersion + ","), std::string::npos)
            << c.name << ": " << json;
    }
}

// A path need not be UTF-8, and a file may hold anything: every history --json line is UTF-8
// all the same, its controls escaped as JSON escapes them.
TEST_F(DeviceTextTest, HistoryJsonIsUtf8WhateverTheFileHolds) {
    UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
    record.device = "/dev/hidraw\xFF";
    record.imageSource = "file";
    record.imagePath = "/tmp/\xC0\xAF\x1B[2J.bin";
    record.reason = "\xE2\x80 \x9B";
    ASSERT_TRUE(history->add(record).id);
    const std::string json = run({"history", "--json"}, "history --json");
    EXPECT_NE(json.find("\"image_path\":\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\\u001b[2J.bin\""),
              std::string::npos)
        << json;
    expectLinesHoldToTheirSchemas();
}

}  // namespace
}  // namespace virlok::test
