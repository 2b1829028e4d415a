// The central store's settings: the file a station is configured by, and the TLS policy on
// what libpq will use, checked before anything reaches the network.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "engine/central_settings.h"
#include "engine/central_store.h"
#include "platform/error.h"

namespace virlok::test {
namespace {

const std::string Secret = "hunter2-secret";

class CentralSettingsTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& text) {
        const std::filesystem::path file =
            std::filesystem::path(scratch.path().toStdString()) / "central.conf";
        std::ofstream(file) << text;
        return file;
    }
    // What the file is refused with; empty when it is taken.
    std::string refusal(const std::string& text) {
        try {
            centralTargetFrom(write(text));
            return {};
        } catch (const VirlokError& error) {
            return errorReport(error);
        }
    }

    QTemporaryDir scratch;
};

TEST_F(CentralSettingsTest, AFileHoldsAConnectionStringAndNeverAPassword) {
    const CentralTarget taken =
        centralTargetFrom(write("# the network's server\nhost=/run/postgresql\n\n  dbname=virlok "
                                "user=st1\n"));
    const ConninfoOptions options = parseConninfo(taken.conninfo);
    EXPECT_EQ((std::map<std::string, std::string>(options.begin(), options.end())),
              (std::map<std::string, std::string>{
                  {"user", "st1"}, {"dbname", "virlok"}, {"host", "/run/postgresql"}}));

    struct Case {
        const char* name;
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        {"a password keyword", "host=db dbname=virlok password=" + Secret, "задан пароль"},
        {"a password in a URI", "postgresql://st1:" + Secret + "@db/virlok", "задан пароль"},
        {"no connection string", "# nothing here\n\n", "нет строки подключения"},
        // libpq's reason quotes the text it could not read.
        {"not libpq's", "host=db " + Secret, "не строка подключения libpq"},
    };
    for (const Case& test : cases) {
        const std::string said = refusal(test.text);
        EXPECT_NE(said.find(test.said), std::string::npos) << test.name << ": " << said;
        EXPECT_EQ(said.find(Secret), std::string::npos) << test.name << ": " << said;
    }
}

TEST_F(CentralSettingsTest, HostsOffThisMachineNeedTlsThatChecksTheServer) {
    struct Case {
        ConninfoOptions effective;
        bool taken;
    };
    const Case cases[] = {
        {{}, true},
        {{{"host", "/run/postgresql"}}, true},
        {{{"host", "@virlok"}}, true},
        {{{"host", "localhost"}, {"sslmode", "disable"}}, true},
        {{{"host", "127.0.0.1"}}, true},
        {{{"host", "::1"}, {"sslmode", "prefer"}}, true},
        {{{"host", "db.example.org"}}, false},
        {{{"host", "db.example.org"}, {"sslmode", "require"}}, false},
        {{{"host", "db.example.org"}, {"sslmode", "verify-ca"}}, false},
        {{{"host", "db.example.org"}, {"sslmode", "verify-full"}}, true},
        {{{"host", "localhost,db.example.org"}, {"sslmode", "require"}}, false},
        {{{"host", "localhost,db.example.org"}, {"sslmode", "verify-full"}}, true},
        // The address connected to is what leaves the machine or not.
        {{{"host", "localhost"}, {"hostaddr", "10.1.1.1"}, {"sslmode", "require"}}, false},
        {{{"host", "db.example.org"}, {"hostaddr", "127.0.0.1"}}, true},
        {{{"host", "/run/postgresql"}, {"password", Secret}}, false},
    };
    for (const Case& test : cases) {
        std::string shown;
        for (const auto& [keyword, value] : test.effective) {
            shown += keyword + "=" + value + " ";
        }
        try {
            checkedConnection(test.effective);
            EXPECT_TRUE(test.taken) << shown;
        } catch (const VirlokError& error) {
            EXPECT_FALSE(test.taken) << shown << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).find(Secret), std::string::npos) << shown;
        }
    }
}

// A service name is looked up in pg_service.conf before anything is sent: a service that names
// another machine without verify-full is refused as the same string written out would be.
TEST_F(CentralSettingsTest, AServiceIsCheckedAsWhatItNames) {
    const std::filesystem::path services =
        std::filesystem::path(scratch.path().toStdString()) / "pg_service.conf";
    std::ofstream(services) << "[network]\nhost=192.0.2.1\ndbname=virlok\nsslmode=require\n"
                            << "[local]\nhost=/nonexistent\ndbname=virlok\npassword=" << Secret
                            << "\n";
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    const CentralTarget target = centralTargetFrom(write("service=network\n"));
    try {
        CentralStore::open(target, {});
        ADD_FAILURE() << "a service to another machine without verify-full was used";
    } catch (const CentralFailure& failure) {
        ADD_FAILURE() << "it went as far as the network: " << failure.what();
    } catch (const VirlokError& error) {
        EXPECT_NE(std::string(error.what()).find("192.0.2.1"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("sslmode=require"), std::string::npos);
    }
    // Nor is a password taken from a service's entry, and it is not shown.
    try {
        CentralStore::open(centralTargetFrom(write("service=local\n")), {});
        ADD_FAILURE() << "a service's password was used";
    } catch (const VirlokError& error) {
        EXPECT_NE(std::string(error.what()).find("pg_service.conf"), std::string::npos)
            << error.what();
        EXPECT_EQ(errorReport(error).find(Secret), std::string::npos) << errorReport(error);
    }
    ::unsetenv("PGSERVICEFILE");
}

// The station's UUID is made once, by whichever program comes first: programs that start
// their first forwarding at once all take that one, and none reads it half-written.
TEST_F(CentralSettingsTest, StationsStartingAtOnceShareOneUuid) {
    for (int round = 0; round < 20; ++round) {
        const QTemporaryDir state;
        ::setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
        std::vector<std::string> taken(4);
        std::vector<std::thread> starts;
        for (std::string& uuid : taken) {
            starts.emplace_back([&uuid] {
                try {
                    uuid = thisStation().uuid;
                } catch (const VirlokError& error) {
                    uuid = error.what();
                }
            });
        }
        for (std::thread& start : starts) {
            start.join();
        }
        EXPECT_EQ(taken[0].size(), 36u) << taken[0];
        for (const std::string& uuid : taken) {
            EXPECT_EQ(uuid, taken[0]);
        }
    }
}

}  // namespace
}  // namespace virlok::test
