// The station's history forwarded to a real PostgreSQL: every record once, in order, whatever the
// server or the forwarder meets on the way; refusals said without a secret; the server's rights
// keep each station to its own records.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine/central_settings.h"
#include "engine/central_store.h"
#include "engine/forwarding_worker.h"
#include "engine/update_history.h"
#include "image/firmware_image.h"
#include "platform/unique_fd.h"
#include "support/quiet_command_line.h"
#include "support/throwaway_server.h"
#include "ui/history_window.h"

extern char** environ;

namespace virlok::test {
namespace {

// The passwords the throwaway cluster gives its roles: never in anything the program says.
const std::vector<std::string> Secrets = {"st1-secret", "st2-secret", "rd-secret"};

UpdateRecord someRecord(int serial) {
    UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
    record.serial = "S" + std::to_string(serial);
    record.device = "sim:1";
    return record;
}

// The demo's `history --forward` in a process of its own, what it says into `said`; spawned
// rather than forked with Qt's process, whose clone the thread sanitizer cannot follow.
pid_t startForwarding(const std::filesystem::path& said) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = VIRLOK_DEMO;
    std::string command = "history";
    std::string option = "--forward";
    char* argv[] = {program.data(), command.data(), option.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

class CentralTest : public ::testing::Test {
protected:
    CentralTest() { ::setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1); }

    std::filesystem::path historyFile(const std::string& name = "history.sqlite") const {
        return std::filesystem::path(state.path().toStdString()) / name;
    }
    CentralTarget target(const std::string& conninfo) const {
        return {.conninfo = conninfo, .file = "central.conf"};
    }
    // Records begun and ended, as an update writes them.
    void addEnded(UpdateHistory& into, int count, int firstSerial = 0) {
        for (int index = 0; index < count; ++index) {
            const std::optional<std::int64_t> id = into.begin(someRecord(firstSerial + index)).id;
            ASSERT_TRUE(id);
            into.finish(*id, "succeeded", "", 7168);
        }
    }
    ForwardPass forward(UpdateHistory& from, const std::string& role, std::size_t batch = 500) {
        return forwardPending(from, target(server.socketConninfo(role)), {}, batch);
    }
    // Every record of the local history is in the central store once, as it stands: its UUID,
    // its last change and its end.
    void expectAllForwardedOnce(UpdateHistory& from) {
        std::set<std::string> local;
        for (const UpdateRecord& record : from.read({})) {
            local.insert(record.uuid + " " + std::to_string(record.changeCount) + " " +
                         record.ended.value_or("-"));
        }
        const std::string central = server.sql(
            "SELECT uuid || ' ' || change_count || ' ' || coalesce(to_char(ended AT "
            "TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), '-') FROM "
            "virlok_updates ORDER BY 1");
        std::string expected;
        for (const std::string& line : local) {
            expected += (expected.empty() ? "" : "\n") + line;
        }
        EXPECT_EQ(server.count(), static_cast<int>(local.size()));
        EXPECT_EQ(central, expected);
        EXPECT_EQ(from.waitingCount(), 0);
    }

    QTemporaryDir state;
    ThrowawayServer server;
    UpdateHistory history{historyFile()};
};

TEST_F(CentralTest, RecordsAreForwardedOnceOldestFirstAndEndsFollowTheirBegins) {
    // Begun while the server was there, ended later: the end goes as a second change.
    const std::optional<std::int64_t> open = history.begin(someRecord(1)).id;
    ASSERT_TRUE(open);
    ForwardPass pass = forward(history, "st1");
    ASSERT_FALSE(pass.failure) << pass.failure->what();
    EXPECT_EQ(pass.forwarded, 1);
    EXPECT_EQ(server.count("ended IS NULL AND change_count = 1"), 1);

    history.finish(*open, "succeeded", "", 7168);
    history.addRefusal(someRecord(2), UpdateOutcome::BatteryRefused, "батарея разряжена");
    addEnded(history, 3, 3);
    EXPECT_EQ(history.waitingCount(), 5);
    // One record a transaction: the server's transaction times show the order they came in.
    pass = forward(history, "st1", 1);
    ASSERT_FALSE(pass.failure) << pass.failure->what();
    EXPECT_EQ(pass.forwarded, 5);
    EXPECT_EQ(pass.waiting, 0);
    expectAllForwardedOnce(history);
    EXPECT_EQ(server.sql("SELECT string_agg(serial, ',' ORDER BY received, serial) FROM "
                         "virlok_updates WHERE serial <> 'S1'"),
              "S2,S3,S4,S5");
    EXPECT_EQ(server.sql("SELECT outcome || ' ' || blocks_confirmed FROM virlok_updates WHERE "
                         "serial = 'S1'"),
              "succeeded 7168");

    // Nothing left: a pass sends nothing and needs no server.
    server.stop("fast");
    pass = forward(history, "st1");
    EXPECT_FALSE(pass.failure);
    EXPECT_EQ(pass.forwarded, 0);
}

TEST_F(CentralTest, RecordsWrittenWhileTheServerIsDownWaitAndAreForwardedWhenItIsBack) {
    addEnded(history, 2);
    ASSERT_FALSE(forward(history, "st1").failure);
    server.stop("fast");
    addEnded(history, 4, 10);
    const ForwardPass down = forward(history, "st1");
    ASSERT_TRUE(down.failure);
    EXPECT_EQ(down.forwarded, 0);
    EXPECT_EQ(down.waiting, 4);
    EXPECT_NE(std::string(down.failure->what()).find("не запущен"), std::string::npos)
        << down.failure->what();

    server.resume();
    const ForwardPass back = forward(history, "st1");
    ASSERT_FALSE(back.failure) << back.failure->what();
    EXPECT_EQ(back.forwarded, 4);
    expectAllForwardedOnce(history);
}

// Cut off mid-batch, by the server's sudden stop or by the forwarder's kill: the batch cut off
// is rolled back, a batch committed but not yet marked is sent again, and the upsert by UUID
// makes both harmless.
TEST_F(CentralTest, AServerStoppedMidBatchLosesNothingAndDuplicatesNothing) {
    addEnded(history, 1500);
    ForwardPass cut;
    std::thread forwarder([&] { cut = forward(history, "st1", 100); });
    while (server.count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.stop("immediate");
    forwarder.join();
    server.resume();
    const int before = server.count();
    const ForwardPass rest = forward(history, "st1", 100);
    ASSERT_FALSE(rest.failure) << rest.failure->what();
    EXPECT_EQ(rest.forwarded + before, 1500);
    expectAllForwardedOnce(history);
}

TEST_F(CentralTest, AForwarderKilledMidBatchLosesNothingAndDuplicatesNothing) {
    // The demo's history, which `history --forward` of the demo forwards to demo-central.conf.
    QTemporaryDir config;
    const std::filesystem::path settings =
        std::filesystem::path(config.path().toStdString()) / "virlok-updater";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "demo-central.conf") << server.socketConninfo("st1") << '\n';
    UpdateHistory demo(UpdateHistory::demoFile());
    addEnded(demo, 4000);

    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    const std::filesystem::path said = settings / "said";
    const pid_t forwarder = startForwarding(said);
    while (server.count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(forwarder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(forwarder, &status, 0), forwarder);
    EXPECT_TRUE(WIFSIGNALED(status));

    // Forwarding as a timer runs it: 1 and the reason while the server is away, 0 once nothing
    // waits.
    const auto forwardAgain = [&said] {
        int ended = 0;
        ::waitpid(startForwarding(said), &ended, 0);
        std::ifstream in(said);
        return std::make_pair(WIFEXITED(ended) ? WEXITSTATUS(ended) : -1,
                              std::string(std::istreambuf_iterator<char>(in), {}));
    };
    server.stop("fast");
    const auto [downCode, downSaid] = forwardAgain();
    EXPECT_EQ(downCode, 1);
    EXPECT_NE(downSaid.find("ждут пересылки записей"), std::string::npos) << downSaid;
    server.resume();
    const auto [code, upSaid] = forwardAgain();
    EXPECT_EQ(code, 0) << upSaid;
    EXPECT_NE(upSaid.find("ждут пересылки: 0"), std::string::npos) << upSaid;
    expectAllForwardedOnce(demo);
}

TEST_F(CentralTest, TwoStationsForwardingAtOnceEachKeepTheirOwn) {
    UpdateHistory other(historyFile("other.sqlite"));
    addEnded(history, 800);
    addEnded(other, 800, 1000);
    ForwardPass first;
    ForwardPass second;
    std::thread one([&] { first = forward(history, "st1", 50); });
    std::thread two([&] { second = forward(other, "st2", 50); });
    one.join();
    two.join();
    ASSERT_FALSE(first.failure) << first.failure->what();
    ASSERT_FALSE(second.failure) << second.failure->what();
    EXPECT_EQ(server.count("station_role = 'st1'"), 800);
    EXPECT_EQ(server.count("station_role = 'st2'"), 800);
    EXPECT_EQ(server.count(), 1600);

    // A reader sees every station's records; a station only its own.
    const auto read = [&](const std::string& role, const CentralFilter& filter) {
        return CentralStore::open(target(server.socketConninfo(role)), {})->read(filter, {});
    };
    EXPECT_EQ(read("rd", {}).size(), 1600u);
    EXPECT_EQ(read("st1", {}).size(), 800u);
    const std::vector<UpdateRecord> one1005 = read("rd", {.serial = "S1005"});
    ASSERT_EQ(one1005.size(), 1u);
    EXPECT_EQ(one1005[0].outcome, "succeeded");
    EXPECT_EQ(one1005[0].station, thisStation().name);
    EXPECT_EQ(one1005[0].started, other.read({.serial = "S1005"}).front().started);
    EXPECT_EQ(read("rd", {.limit = 7}).size(), 7u);
}

TEST_F(CentralTest, TheServerRefusesAStationChangingAnotherStationsRecords) {
    // Station 1's update, begun and not yet ended.
    ASSERT_TRUE(history.begin(someRecord(1)).id);
    ASSERT_FALSE(forward(history, "st1").failure);
    const UpdateRecord theirs = history.read({}).front();

    // Station 2 sends a record under station 1's UUID, as its end.
    UpdateHistory other(historyFile("other.sqlite"));
    UpdateRecord forged = someRecord(99);
    forged.uuid = theirs.uuid;
    const std::optional<std::int64_t> id = other.begin(forged).id;
    ASSERT_TRUE(id);
    other.finish(*id, "stopped", "", 0);
    const ForwardPass refused = forward(other, "st2");
    ASSERT_TRUE(refused.failure);
    EXPECT_TRUE(refused.failure->lasting());
    EXPECT_NE(std::string(refused.failure->what()).find("нет права"), std::string::npos)
        << refused.failure->what();
    EXPECT_EQ(server.sql("SELECT coalesce(outcome, 'open') || ' ' || station_role FROM "
                         "virlok_updates"),
              "open st1");

    // What a station's role may do by hand is no more: another's rows are not its to see,
    // change or delete, and a reader writes nothing.
    for (const auto& [role, statement] : std::vector<std::pair<std::string, std::string>>{
             {"st2", "DELETE FROM virlok_updates"},
             {"st2", "UPDATE virlok_updates SET serial = 'X'"},
             {"rd", "UPDATE virlok_updates SET outcome = 'X'"},
             {"rd", "DELETE FROM virlok_updates"}}) {
        std::unique_ptr<PgConnection> connection = PgConnection::start(server.socketConninfo(role));
        connection->complete(10000, {});
        EXPECT_THROW(connection->run(statement, {}, 10000, {}), PgFailure)
            << role << ": " << statement;
    }
    std::unique_ptr<PgConnection> station2 = PgConnection::start(server.socketConninfo("st2"));
    station2->complete(10000, {});
    station2->run("UPDATE virlok_updates SET outcome = 'X'", {}, 10000, {});
    EXPECT_EQ(server.sql("SELECT coalesce(outcome, 'open') FROM virlok_updates"), "open");
}

// Each refusal says what failed in the program's words, keeps the records, and shows no
// password, whatever libpq or the server said.
TEST_F(CentralTest, RefusedConnectionsAreSaidClearlyWithoutASecret) {
    addEnded(history, 1);
    const std::filesystem::path wrongPasswords = server.path() / "wrong-pgpass";
    {
        std::ofstream out(wrongPasswords);
        out << "*:*:*:*:not-the-password\n";
    }
    std::filesystem::permissions(
        wrongPasswords, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        const char* name;
        std::string conninfo;
        const char* passwords;
        const char* said;
    };
    const std::string rightPasswords = (server.path() / "pgpass").string();
    const Case cases[] = {
        {"wrong password", server.socketConninfo("st1"), wrongPasswords.c_str(),
         "не принял пароль"},
        {"no password", server.socketConninfo("st1"), "/nonexistent/pgpass",
         "пароль роли не найден"},
        {"certificate for another host", server.tlsConninfo("127.0.0.1", "st1"),
         rightPasswords.c_str(), "выдан другому узлу"},
        {"TLS that checks nothing, to another machine",
         "host=192.0.2.1 dbname=central user=st1 sslmode=require", rightPasswords.c_str(),
         "только с sslmode=verify-full"},
        {"no TLS at all, to another machine", "host=192.0.2.1 dbname=central user=st1",
         rightPasswords.c_str(), "sslmode=prefer не проверяет сервер"},
    };
    for (const Case& test : cases) {
        ::setenv("PGPASSFILE", test.passwords, 1);
        const ForwardPass tried = forwardPending(history, target(test.conninfo), {});
        ::setenv("PGPASSFILE", rightPasswords.c_str(), 1);
        ASSERT_TRUE(tried.failure) << test.name;
        const std::string said = forwardFailureText(tried);
        EXPECT_NE(said.find(test.said), std::string::npos) << test.name << ": " << said;
        EXPECT_NE(said.find("ждут пересылки записей: 1"), std::string::npos) << said;
        for (const std::string& secret : Secrets) {
            EXPECT_EQ(said.find(secret), std::string::npos) << test.name << ": " << said;
        }
        EXPECT_EQ(server.count(), 0) << test.name;
    }
    // The same server over TLS (its only way in on loopback) with the name its certificate
    // gives.
    const ForwardPass verified =
        forwardPending(history, target(server.tlsConninfo("localhost", "st1")), {});
    ASSERT_FALSE(verified.failure) << forwardFailureText(verified);
    expectAllForwardedOnce(history);
}

// The command line says how many records wait where a central store is configured, and reads
// the network's records as the reader's role may.
TEST_F(CentralTest, TheCommandLineSaysWhatWaitsAndReadsTheNetwork) {
    auto shared = std::make_shared<UpdateHistory>(historyFile());
    addEnded(*shared, 2);
    QuietCommandLine cli([] { return std::unique_ptr<HidBackend>(); }, shared);
    cli.centralTarget = [this] {
        return std::optional<CentralTarget>(target(server.socketConninfo("rd")));
    };
    ASSERT_EQ(cli.run({"history"}), ExitCode::Success);
    EXPECT_NE(cli.err().find("Ждут пересылки на центральный сервер записей: 2"), std::string::npos)
        << cli.printed();

    ASSERT_FALSE(forward(*shared, "st1").failure);
    cli.forget();
    ASSERT_EQ(cli.run({"history"}), ExitCode::Success);
    EXPECT_EQ(cli.err().find("Ждут пересылки"), std::string::npos) << cli.printed();

    cli.forget();
    ASSERT_EQ(cli.run({"history", "--central", "--serial", "S1", "--json"}), ExitCode::Success);
    EXPECT_EQ(cli.out().rfind("{\"station\":\"" + thisStation().name + "\",\"uuid\":", 0), 0u)
        << cli.printed();
    const std::string lines = cli.out();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    cli.forget();
    EXPECT_EQ(cli.run({"history", "--central", "--station", "no-such-station"}), ExitCode::Success);
    EXPECT_NE(cli.err().find("нет записей"), std::string::npos) << cli.printed();
}

// A server that never answers (a loopback port nobody accepts on) holds nothing: a stop is heard
// while libpq waits, and the records stay to be sent later.
TEST_F(CentralTest, ABlackHoledServerIsLeftWhenAskedAndKeepsEveryRecord) {
    const UniqueFd hole(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(hole.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(hole.get(), 4), 0);
    ASSERT_EQ(::getsockname(hole.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const CentralTarget blackHoled =
        target("host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
               " dbname=central user=st1");
    addEnded(history, 2);

    // Asked to stop after its 20th slice of waiting.
    int asked = 0;
    const ForwardPass stopped =
        forwardPending(history, blackHoled, [&asked] { return ++asked > 20; });
    ASSERT_TRUE(stopped.failure);
    EXPECT_NE(std::string(stopped.failure->what()).find("остановлена"), std::string::npos)
        << stopped.failure->what();
    EXPECT_EQ(stopped.waiting, 2);

    // A face's forwarder on it ends with the face, while it waits.
    {
        auto shared = std::make_shared<UpdateHistory>(historyFile());
        ForwardingWorker worker(shared, blackHoled, [](const std::string&) {});
        addEnded(*shared, 1, 10);
    }
    EXPECT_EQ(history.waitingCount(), 3);
    ASSERT_FALSE(forward(history, "st1").failure);
    expectAllForwardedOnce(history);
}

// Another station's rows are its text, not this program's: a reader gets every text of them
// fit to show, control characters spelled out.
TEST_F(CentralTest, AnotherStationsTextIsShownSpelledOut) {
    std::unique_ptr<PgConnection> station2 = PgConnection::start(server.socketConninfo("st2"));
    station2->complete(10000, {});
    station2->run(
        "INSERT INTO virlok_updates (uuid, station_uuid, station, change_count, started, "
        "ended, serial, device, image_sha256, image_source, outcome, reason, face, "
        "program_version) VALUES (gen_random_uuid(), gen_random_uuid(), $1, 2, now(), "
        "now(), $2, $2, $2, $2, $2, $2, $2, $2)",
        {"bench\x1b]0;owned\x07", "x\x1b[2J\xe2\x80\xaey"}, 10000, {});
    const std::vector<UpdateRecord> read =
        CentralStore::open(target(server.socketConninfo("rd")), {})->read({}, {});
    ASSERT_EQ(read.size(), 1u);
    const UpdateRecord& record = read.front();
    EXPECT_EQ(record.station, "bench\\x1B]0;owned\\x07");
    for (const std::string& text : {record.serial.value_or(""), record.device, record.imageSource,
                                    record.outcome.value_or(""), record.reason.value_or(""),
                                    record.face, record.programVersion}) {
        EXPECT_EQ(text, "x\\x1B[2J\\u202Ey");
    }
}

// The window's device history: this station's records at once, the central store's (every
// station's) once they are read, off the window's thread; the caption says which it shows.
TEST_F(CentralTest, TheHistoryWindowShowsTheCentralRecordsAndSaysWhich) {
    addEnded(history, 2);
    UpdateHistory other(historyFile("other.sqlite"));
    addEnded(other, 3, 100);
    ASSERT_FALSE(forward(other, "st2").failure);
    ASSERT_FALSE(forward(history, "st1").failure);

    HistoryWindow central(history, std::nullopt, target(server.socketConninfo("rd")));
    EXPECT_EQ(central.Table->rowCount(), 2);
    EXPECT_TRUE(central.Caption->text().contains(QStringLiteral("загружаются")));
    QSignalSpy answered(&central, &HistoryWindow::centralAnswered);
    ASSERT_TRUE(answered.wait(60000));
    EXPECT_EQ(central.Table->rowCount(), 5);
    EXPECT_TRUE(central.Caption->text().contains(QStringLiteral("на всех станциях")))
        << central.Caption->text().toStdString();

    server.stop("fast");
    HistoryWindow local(history, std::nullopt, target(server.socketConninfo("rd")));
    QSignalSpy fellBack(&local, &HistoryWindow::centralAnswered);
    ASSERT_TRUE(fellBack.wait(60000));
    EXPECT_EQ(local.Table->rowCount(), 2);
    EXPECT_TRUE(local.Caption->text().contains(QStringLiteral("на этой станции")));
    EXPECT_TRUE(local.Caption->text().contains(QStringLiteral("не запущен")))
        << local.Caption->text().toStdString();
}

}  // namespace
}  // namespace virlok::test
