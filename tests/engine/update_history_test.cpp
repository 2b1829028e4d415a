// The update history: what a record holds after each way an update ends, what the command line
// and a refusal write, and that the history never endangers an update nor loses itself.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/update_history.h"
#include "engine/update_outcome.h"
#include "image/firmware_image.h"
#include "platform/storage/sqlite_database.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "support/outcome_print.h"
#include "support/quiet_command_line.h"

namespace virlok::test {
namespace {

// Runs updates against simulated devices on a simulated bus, through the command line or straight
// on the history object, then checks what the SQLite history file holds. The fixture gives each
// test a scratch directory, a bus, one history object and a command line that shares that history.
// Devices join the bus by a helper that numbers them in order, and the node name "sim:N" ties a
// device to its record. Results are read back by the same history, by a fresh one on the same
// file, or by a bare SQLite connection. Several tests damage or replace the file first, so the
// order of planting, first use and reading matters.
const std::string CouldNotWrite = "Запись в историю обновлений не сохранена";

// Searches again one character after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa". The tests use it to prove that a message or line appears an exact number of times,
// where a plain find would only show that it appears.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Builds a record without running an update, for tests that write to the history directly. The
// serial is the part each caller varies to tell its records apart; the device is the same for all
// unless the caller replaces it.
UpdateRecord someRecord(std::string serial) {
    UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
    record.serial = std::move(serial);
    record.device = "sim:1";
    return record;
}

// Members are built in the order they are declared and destroyed in reverse. The scratch directory
// comes first because the history's path is taken from it, and so it is removed only after the
// history and command line are gone. The bus and the history must also precede the command line,
// which uses both.
class HistoryTest : public ::testing::Test {
protected:
    std::filesystem::path directory() const { return scratch.path().toStdString(); }
    std::filesystem::path file() const { return directory() / "history.sqlite"; }

    // Puts one more device on the bus, running I1.08 with a valid firmware marker. Its serial
    // repeats one byte derived from the number of devices so far: 0x11 for the first, 0x22 for the
    // second. Since the byte wraps at 256, serials are distinct for the few devices a test plugs
    // in. The device is added to the list after its serial is set, so afterwards the list's size
    // is its slot number.
    std::shared_ptr<VirlokDevice> plug() {
        auto device = std::make_shared<VirlokDevice>();
        device->setVersion("I1.08");
        device->setParamByte(FirmwareMarkerAddress, MarkerValid);
        VirlokDevice::Serial serial{};
        serial.fill(static_cast<std::uint8_t>(0x11 * (devices.size() + 1)));
        device->setSerial(serial);
        bus.plug(device);
        devices.push_back(device);
        return device;
    }

    // Opens a new history on the file at each call, so a test sees what was really stored and not
    // something the shared object remembers. The empty filter returns every record, newest first.
    std::vector<UpdateRecord> records() const { return UpdateHistory(file()).read({}); }

    QTemporaryDir scratch;
    SimHidBus bus;
    // Keeps the devices reachable after an update, and its size gives both the next serial and the
    // newest node's number.
    std::vector<std::shared_ptr<VirlokDevice>> devices;
    std::shared_ptr<UpdateHistory> history = std::make_shared<UpdateHistory>(file());
    QuietCommandLine cli{[this] { return bus.makeBackend(); }, history};
};

// Each way an update ends or is refused, as its record keeps it.
TEST_F(HistoryTest, EveryEndAndRefusalIsRecordedAsItWas) {
    // One way for an update to end: how the device or bus is prepared, the exit code expected, and
    // what the record must hold. A null reason means the reason is not checked; otherwise it is
    // only the beginning of the expected text.
    struct Case {
        const char* name;
        // Gets the slot as well as the device, because a failure to open is set on the bus by slot
        // number, not on the device.
        std::function<void(VirlokDevice&, int slot)> arrange;
        ExitCode code;
        const char* outcome;
        bool refused;
        const char* reason;
    };
    const Case cases[] = {
        {"success", [](VirlokDevice&, int) {}, ExitCode::Success, "succeeded", false, nullptr},
        {"erase",
         [](VirlokDevice& device, int) {
             device.scheduleFaultFor(Cmd::EraseProgram, SimFault::EraseRefused);
         },
         ExitCode::EraseFailed, "erase-failed", false, nullptr},
        {"sum",
         [](VirlokDevice& device, int) {
             // Fails on the first block, so no block is confirmed. That sets this case apart from
             // the pulled cable, which shares its exit code and outcome.
             device.scheduleFaultFor(Cmd::WriteBlock, SimFault::WrongSum);
         },
         ExitCode::BlockFailed, "block-failed", false, "контрольная сумма блока не совпала"},
        {"pulled", [](VirlokDevice& device, int) { device.unplugAfter(2000); },
         ExitCode::BlockFailed, "block-failed", false, nullptr},
        {"battery", [](VirlokDevice& device, int) { device.setBatteryRaw(3000); },
         ExitCode::BatteryLow, "battery-refused", true, "батарея разряжена (3277 мВ"},
        {"busy", [this](VirlokDevice&, int slot) { bus.setOpenFailure(slot, OpenFailure::Busy); },
         ExitCode::LockHeld, "busy", true, "устройство занято другой программой"},
    };
    for (const Case& c : cases) {
        // A fresh device for each case keeps one case's fault away from the next, and its own node
        // name lets the record be picked out of a history that grows through the loop.
        const auto device = plug();
        const std::string node = "sim:" + std::to_string(devices.size());
        c.arrange(*device, static_cast<int>(devices.size()));
        // Drops what earlier runs printed, so the searches in the output below can only match this
        // case.
        cli.forget();
        EXPECT_EQ(cli.run({"update", "--yes", "--json", "--device", node}), c.code)
            << c.name << '\n'
            << cli.printed();

        // Exactly one record must carry this node: an update that began and then failed completes
        // its record and does not add a second.
        const std::vector<UpdateRecord> written = history->read({.device = node});
        ASSERT_EQ(written.size(), 1u) << c.name;
        const UpdateRecord& record = written.front();
        EXPECT_EQ(record.shownOutcome(), c.outcome) << c.name;
        EXPECT_EQ(record.refused, c.refused) << c.name;
        // A refusal has an end too; without one it would be shown as interrupted.
        EXPECT_TRUE(record.ended) << c.name;
        EXPECT_EQ(record.face, "command-line");
        // The hash is compared with that of a record made from the same image bytes with an empty
        // face, as only the bytes should matter to it.
        EXPECT_EQ(record.imageSha256, recordFor({.bytes = FirmwareImage()}, {}).imageSha256);
        if (c.reason != nullptr) {
            // Compared by its beginning, since the text may go on: the battery reason is cut in
            // the middle of its bracket, after the millivolts.
            EXPECT_TRUE(record.reason && record.reason->starts_with(c.reason))
                << c.name << ": " << record.reason.value_or("(none)");
        }
        // The bench script's line names the same record.
        EXPECT_NE(cli.out().find("\"record_id\":" + std::to_string(record.id)), std::string::npos)
            << cli.out();
        EXPECT_NE(cli.out().find(std::string("\"outcome\":\"") + c.outcome + "\""),
                  std::string::npos)
            << cli.out();
        // A refused update may never have read the device, as when another program holds it open,
        // so these fields are required only where the update went ahead.
        if (!c.refused) {
            EXPECT_EQ(record.versionBefore, "I1.08") << c.name;
            EXPECT_EQ(record.markerBefore, MarkerValid) << c.name;
            EXPECT_TRUE(record.serial && record.serial->size() == 24) << c.name;
        }
        // Those that the device confirmed, up to where it went.
        const std::int64_t all = ImageSize / BlockSize;
        // Success confirms every block. The pulled cable, the one block failure with no reason
        // given in the table, must stop strictly between none and all, so the unplugging has to
        // fall in the middle of the writing. The remaining cases end before any block is
        // confirmed.
        if (c.code == ExitCode::Success) {
            EXPECT_EQ(record.blocksConfirmed, all);
        } else if (c.code == ExitCode::BlockFailed && c.reason == nullptr) {
            EXPECT_GT(record.blocksConfirmed, 0) << c.name;
            EXPECT_LT(record.blocksConfirmed, all) << c.name;
        } else {
            EXPECT_EQ(record.blocksConfirmed, 0) << c.name;
        }
    }
}

// What a bench reads back: the serial's own records, newest first, in a table or as JSON.
TEST_F(HistoryTest, UpdateAllLeavesOneRecordPerDeviceThatHistoryShows) {
    for (int count = 0; count < 3; ++count) {
        plug();
    }
    ASSERT_EQ(cli.run({"update", "--all", "--yes"}), ExitCode::Success) << cli.printed();
    ASSERT_EQ(records().size(), 3u);
    // Each device has its own serial, so filtering by the newest record's serial must leave one of
    // the three.
    const std::string serial = *records().front().serial;

    cli.forget();
    EXPECT_EQ(cli.run({"history", "--serial", serial, "--json"}), ExitCode::Success);
    // JSON output is one object to a line, so one line break means one record.
    EXPECT_EQ(occurrences(cli.out(), "\n"), 1u) << cli.out();
    EXPECT_NE(cli.out().find("\"outcome\":\"succeeded\""), std::string::npos) << cli.out();
    // The opening quote and the first digits of the year show that the end is a time and not null.
    EXPECT_NE(cli.out().find("\"ended\":\"20"), std::string::npos) << cli.out();

    cli.forget();
    EXPECT_EQ(cli.run({"history", "--limit", "2"}), ExitCode::Success);
    // The limit leaves two of the three records, and each row of the table shows the outcome's
    // Russian word once.
    EXPECT_EQ(occurrences(cli.out(), "успешно"), 2u) << cli.out();
    EXPECT_NE(cli.out().find("Начато"), std::string::npos) << cli.out();

    // On a narrow terminal every line fits, cut rather than wrapped.
    cli.outputColumns = 60;
    cli.forget();
    EXPECT_EQ(cli.run({"history"}), ExitCode::Success);
    // Measured as QString because a Cyrillic letter takes two bytes in UTF-8; counting bytes would
    // make lines that fit look too long.
    for (const QString& line : QString::fromStdString(cli.out()).split('\n')) {
        EXPECT_LE(line.size(), 60) << line.toStdString();
    }
    // One heading and three records; a wrapped line would add to the four.
    EXPECT_EQ(occurrences(cli.out(), "\n"), 4u) << cli.out();

    // Rejected as wrong usage: a limit of zero, a limit that is no number, a serial together with
    // a device, and an option that history does not take.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"history", "--limit", "0"},
          {"history", "--limit", "many"},
          {"history", "--serial", "1", "--device", "sim:1"},
          {"history", "--yes"}}) {
        EXPECT_EQ(cli.run(wrong), ExitCode::UsageError) << wrong[1];
    }
}

// A record begun before the erase and never completed is one that a kill, a crash or a power
// loss cut off.
TEST_F(HistoryTest, ARecordWithoutAnEndIsShownAsInterrupted) {
    // Only the beginning is written and finish is never called, which leaves the file as a killed
    // program would.
    const UpdateHistory::Written begun = history->begin(someRecord("0042"));
    ASSERT_TRUE(begun.id);
    cli.forget();
    EXPECT_EQ(cli.run({"history", "--json"}), ExitCode::Success);
    EXPECT_NE(cli.out().find("\"ended\":null"), std::string::npos) << cli.out();
    EXPECT_NE(cli.out().find("\"outcome\":\"interrupted\""), std::string::npos) << cli.out();
}

// The values mix the characters that end an SQL string with those that JSON must escape, so text
// pasted unescaped into either would break or come back changed.
TEST_F(HistoryTest, QuotesAndCyrillicAreStoredAndShownAsGiven) {
    UpdateRecord record = someRecord("ВИР\"Л'ОК 7");
    record.device = "/dev/\"узел\" 3";
    record.imageSource = "file";
    record.imagePath = "/tmp/про\"шив'ка\\новая.bin";
    ASSERT_TRUE(history->add(record).id);

    // Searching by the same serial shows that it also works as a filter, not only as a stored
    // value.
    const std::vector<UpdateRecord> read = history->read({.serial = *record.serial});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front().serial, record.serial);
    EXPECT_EQ(read.front().device, record.device);
    EXPECT_EQ(read.front().imagePath, record.imagePath);

    cli.forget();
    EXPECT_EQ(cli.run({"history", "--json"}), ExitCode::Success);
    // In JSON the double quote and the backslash are escaped, while the apostrophe and the
    // Cyrillic letters stay as they are.
    EXPECT_NE(cli.out().find(R"("serial":"ВИР\"Л'ОК 7")"), std::string::npos) << cli.out();
    EXPECT_NE(cli.out().find(R"("image_path":"/tmp/про\"шив'ка\\новая.bin")"), std::string::npos)
        << cli.out();
    cli.forget();
    EXPECT_EQ(cli.run({"history", "--serial", *record.serial}), ExitCode::Success);
    // The table is for reading, so the quotes appear without escapes.
    EXPECT_NE(cli.out().find("/dev/\"узел\" 3"), std::string::npos) << cli.out();
}

// A file that is no database is kept aside, byte for byte, and a new history begins.
TEST_F(HistoryTest, ABrokenFileIsKeptAsideAndANewHistoryStarted) {
    // The content must not be empty: SQLite takes an empty file for a new database, and nothing
    // would be found broken.
    const std::string garbage(8192, 'x');
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the history looks. The fixture's history was constructed earlier, so the damage can only be
    // found by a later call, not by its constructor.
    std::ofstream(file(), std::ios::binary) << garbage;

    const UpdateHistory::Written written = history->add(someRecord("0001"));
    ASSERT_TRUE(written.id);
    ASSERT_EQ(written.notices.size(), 1u);
    EXPECT_TRUE(written.notices.front().contains(QStringLiteral("сохранена как")))
        << written.notices.front().toStdString();

    std::vector<std::filesystem::path> aside;
    // The end of the kept file's name is not known in advance, so the directory is searched by its
    // fixed beginning.
    for (const auto& entry : std::filesystem::directory_iterator(directory())) {
        if (entry.path().filename().string().starts_with("history.sqlite.broken-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside.front(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);
    // The notice must give the full path, as the user has no other way to learn where the old file
    // went.
    EXPECT_TRUE(written.notices.front().contains(QString::fromStdString(aside.front().string())));
    EXPECT_EQ(records().size(), 1u);
}

// The forwarder may be the first to open the history: a broken file it finds is kept aside
// there, and said with the next record a face writes, whose notices are the ones shown.
TEST_F(HistoryTest, ABrokenFileTheForwarderFoundIsSaidWithTheNextRecord) {
    std::ofstream(file(), std::ios::binary) << std::string(8192, 'x');

    // This first call meets the broken file but has no way to return a notice, so it reports
    // nothing waiting and the notice is held for the next write.
    EXPECT_TRUE(history->pending(10).empty());
    const UpdateHistory::Written written = history->add(someRecord("0001"));
    ASSERT_TRUE(written.id);
    ASSERT_EQ(written.notices.size(), 1u);
    EXPECT_TRUE(written.notices.front().contains(QStringLiteral("сохранена как")))
        << written.notices.front().toStdString();
    // The held notice is handed out once; a second record must not repeat it.
    EXPECT_TRUE(history->add(someRecord("0002")).notices.empty());
}

// A schema this program never makes runs its author's statements: a trigger at every record
// written (this one deletes each record as it is inserted), a view in reads. The file is kept
// aside whole, with its records, its reading is refused with the path named, and a new history
// takes the update's record.
TEST_F(HistoryTest, AHistoryWithTriggersOrViewsIsKeptAsideAndANewOneStarted) {
    struct Case {
        // Serves three times: in failure messages, as the case's directory, and as the object type
        // looked up in the kept file's schema.
        const char* name;
        const char* planted;
    };
    for (const Case& c : {Case{"trigger",
                               "CREATE TRIGGER planted AFTER INSERT ON updates BEGIN "
                               "DELETE FROM updates; END"},
                          Case{"view", "CREATE VIEW planted AS SELECT serial FROM updates"}}) {
        // A directory for each case, so that the file kept aside in one is not counted in the
        // other.
        const std::filesystem::path own = directory() / c.name;
        std::filesystem::create_directory(own);
        const std::filesystem::path planted = own / "history.sqlite";
        // Makes a genuine history with one record. The temporary history is gone by the end of the
        // line, before the schema is altered.
        ASSERT_TRUE(UpdateHistory(planted).add(someRecord("before")).id) << c.name;
        SqliteDatabase(planted.string(), SqliteDatabase::Mode::ReadWrite, 0).execute(c.planted);

        // Hides the fixture's history of the same name: everything below in this loop concerns the
        // altered file.
        const auto history = std::make_shared<UpdateHistory>(planted);
        QuietCommandLine cliHere([this] { return bus.makeBackend(); }, history);
        EXPECT_EQ(cliHere.run({"history"}), ExitCode::OtherFailure) << c.name;
        EXPECT_NE(cliHere.err().find("не читается: " + planted.string()), std::string::npos)
            << cliHere.err();

        plug();
        // Clears the message of the refused read, so the notice counted below belongs to the
        // update.
        cliHere.forget();
        const std::string node = "sim:" + std::to_string(devices.size());
        EXPECT_EQ(cliHere.run({"update", "--yes", "--device", node}), ExitCode::Success)
            << cliHere.printed();
        EXPECT_EQ(occurrences(cliHere.err(), "сохранена как"), 1u) << cliHere.err();
        const std::vector<UpdateRecord> fresh = history->read({});
        // Only the update's own record is here. The old one is not carried over, and had the
        // trigger stayed in use, this one would have been deleted as it was written.
        ASSERT_EQ(fresh.size(), 1u) << c.name;
        EXPECT_EQ(fresh.front().device, node);

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(own)) {
            // SQLite keeps a write-ahead log and shared memory beside a database under its name
            // with these endings. They may be set aside with it, and are not histories of their
            // own.
            if (entry.path().filename().string().starts_with("history.sqlite.broken-") &&
                !entry.path().string().ends_with("-wal") &&
                !entry.path().string().ends_with("-shm")) {
                aside.push_back(entry.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_NE(cliHere.err().find(aside.front().string()), std::string::npos) << cliHere.err();
        SqliteDatabase kept(aside.front().string(), SqliteDatabase::Mode::ReadOnly, 0);
        EXPECT_EQ(kept.scalar("SELECT serial FROM updates"), "before") << c.name;
        // The planted trigger or view must still be in the kept file: it is set aside as found,
        // not repaired.
        EXPECT_EQ(kept.scalar("SELECT name FROM sqlite_master WHERE type = '" +
                              std::string(c.name) + "'"),
                  "planted");
    }
}

// A history that cannot be written says so once, and the update goes on to its end.
TEST_F(HistoryTest, AnUnwritableHistoryIsSaidOnceAndTheUpdatesGoOn) {
    // A plain file stands where the path needs a directory, so the history cannot be created even
    // when the tests run as root, whom permission bits would not stop.
    std::ofstream(directory() / "not-a-directory") << "a file";
    auto unwritable = std::make_shared<UpdateHistory>(directory() / "not-a-directory" / "h.sqlite");
    QuietCommandLine cliWithout([this] { return bus.makeBackend(); }, unwritable);
    for (int count = 0; count < 3; ++count) {
        plug();
    }
    EXPECT_EQ(cliWithout.run({"update", "--all", "--yes"}), ExitCode::Success)
        << cliWithout.printed();
    // Three updates each fail to record, yet the warning is printed once for the whole run.
    EXPECT_EQ(occurrences(cliWithout.err(), CouldNotWrite), 1u) << cliWithout.err();
    // The devices themselves are asked, since there is no history to tell how their updates ended.
    for (const auto& device : devices) {
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
    }
}

// Writers side by side, each with its own connection as separate programs have: every record
// is kept, each under an id of its own.
TEST_F(HistoryTest, ParallelWritersLoseNoRecord) {
    constexpr int Writers = 4;
    constexpr int RecordsEach = 25;
    {
        // A jthread joins when destroyed, so the end of this block waits for every writer before
        // the records are counted.
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < Writers; ++writer) {
            // The number is captured by value, because the loop changes it while the thread runs.
            writers.emplace_back([this, writer] {
                UpdateHistory own(file());
                for (int count = 0; count < RecordsEach; ++count) {
                    const UpdateHistory::Written begun =
                        own.begin(someRecord("writer " + std::to_string(writer)));
                    // A failed assertion here leaves only this thread's function, not the test;
                    // the count of records after the block then falls short as well. The notices
                    // are printed because they say why the write failed.
                    ASSERT_TRUE(begun.id) << QStringList(begun.notices.begin(), begun.notices.end())
                                                 .join('|')
                                                 .toStdString();
                    ASSERT_TRUE(own.finish(*begun.id, "succeeded", {}, 1).id);
                }
            });
        }
    }
    const std::vector<UpdateRecord> all = records();
    // Four writers with 25 records each make 100, each written in two steps that may interleave
    // with those of the others.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(Writers * RecordsEach));
    std::set<std::int64_t> ids;
    for (const UpdateRecord& record : all) {
        ids.insert(record.id);
        EXPECT_EQ(record.shownOutcome(), "succeeded");
    }
    // A set drops duplicates, so equal sizes mean that no two records share an id.
    EXPECT_EQ(ids.size(), all.size());
}

// A file the first schema made keeps its records as they were written: read as it stands, with
// no image version, signer or unsigned mark, and brought up to date by the next write without
// a record of it changed but for the UUID it gets.
TEST_F(HistoryTest, AFirstSchemaFileIsReadAsItStandsAndMigratedByTheNextWrite) {
    {
        // The block closes this connection before the history opens the file.
        SqliteDatabase old(file().string(), SqliteDatabase::Mode::ReadWriteCreate, 1000);
        // Creates the old table by hand, with one finished record and the columns added later
        // absent. The schema number is set last, and it marks the file as version 1.
        old.execute(R"(CREATE TABLE updates (
            id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT, serial TEXT,
            device TEXT NOT NULL, version_before TEXT, marker_before INTEGER,
            image_sha256 TEXT NOT NULL, image_source TEXT NOT NULL, image_path TEXT,
            outcome TEXT, reason TEXT, refused INTEGER NOT NULL DEFAULT 0, face TEXT NOT NULL,
            program_version TEXT NOT NULL, blocks_confirmed INTEGER NOT NULL DEFAULT 0);
            CREATE INDEX updates_by_serial ON updates (serial, id);
            CREATE INDEX updates_by_device ON updates (device, id);
            INSERT INTO updates (started, ended, serial, device, image_sha256, image_source,
                image_path, outcome, face, program_version, blocks_confirmed)
            VALUES ('2026-05-01T10:00:00.000Z', '2026-05-01T10:00:02.000Z', '1111', 'sim:1',
                'abc', 'file', '/srv/firmware.bin', 'succeeded', 'command-line', '1.0.0', 7168);
            PRAGMA user_version = 1;)");
    }
    // Reading comes before any write, so these checks see the old layout; the columns it lacks
    // come back as unset values.
    const std::vector<UpdateRecord> before = records();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].outcome, "succeeded");
    EXPECT_EQ(before[0].imagePath, "/srv/firmware.bin");
    EXPECT_FALSE(before[0].imageVersion);
    EXPECT_FALSE(before[0].signerKey);
    EXPECT_FALSE(before[0].imageUnsigned);
    EXPECT_EQ(before[0].uuid, "");

    UpdateHistory history(file());
    UpdateRecord record = someRecord("2222");
    record.imageVersion = "I1.09";
    record.signerKey = "625A8A513CBFD2";
    record.imageUnsigned = false;
    // The first write brings the schema up to date, then stores its record in the new columns.
    ASSERT_TRUE(history.add(record).id);
    UpdateRecord unsignedRecord = someRecord("3333");
    unsignedRecord.imageUnsigned = true;
    ASSERT_TRUE(history.add(unsignedRecord).id);

    const std::vector<UpdateRecord> after = records();
    ASSERT_EQ(after.size(), 3u);
    // Newest first: index 0 is the unsigned record, 1 the signed one and 2 the migrated one.
    EXPECT_TRUE(after[0].imageUnsigned);
    EXPECT_FALSE(after[0].signerKey);
    EXPECT_EQ(after[1].imageVersion, "I1.09");
    EXPECT_EQ(after[1].signerKey, "625A8A513CBFD2");
    EXPECT_EQ(after[2].started, before[0].started);
    EXPECT_EQ(after[2].blocksConfirmed, 7168);
    EXPECT_FALSE(after[2].imageVersion);
    // The old record got a UUID of its own, and waits for the central store like the new ones.
    EXPECT_EQ(after[2].uuid.size(), 36u);
    // In a UUID's text, eight digits, a hyphen, four digits and another hyphen come before index
    // 14, which holds the version; 4 means randomly generated.
    EXPECT_EQ(after[2].uuid[14], '4');
    EXPECT_NE(after[2].uuid, after[1].uuid);
    // The limit of 10 is above the three records, so the migrated one is seen to wait along with
    // the two new ones.
    EXPECT_EQ(history.pending(10).size(), 3u);
    EXPECT_EQ(history.waitingCount(), 3);
    // A separate read-only connection checks the number stored in the file itself; it comes back
    // as text, hence the comparison with a string.
    EXPECT_EQ(SqliteDatabase(file().string(), SqliteDatabase::Mode::ReadOnly, 1000)
                  .scalar("PRAGMA user_version"),
              std::to_string(UpdateHistory::SchemaVersion));
}

}  // namespace
}  // namespace virlok::test
