#pragma once

// A throwaway PostgreSQL for one test (tests/support/throwaway_postgres.sh): its own directory,
// Unix socket and loopback port, started in the constructor and ended with the object, so that
// tests run side by side. libpq finds the roles' passwords in its pgpass file (PGPASSFILE).

#include <unistd.h>

#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace virlok::test {

class ThrowawayServer {
public:
    ThrowawayServer() {
        if (!directory_.isValid()) {
            throw std::runtime_error("no temporary directory");
        }
        directory_.setAutoRemove(true);
        // This process's id: the server goes with it, should it end without the destructor.
        run("start", "'" + std::string(VIRLOK_SOURCE_DIR) + "/share/virlok-updater/central.sql' " +
                         std::to_string(::getpid()));
        std::ifstream portFile(path() / "port");
        portFile >> port_;
        ::setenv("PGPASSFILE", (path() / "pgpass").c_str(), 1);
    }
    // A server a test left stopped is stopped already: nothing to say of it.
    ~ThrowawayServer() {
        (void)!std::system((command("stop", "immediate") + " 2>/dev/null").c_str());
    }
    ThrowawayServer(const ThrowawayServer&) = delete;
    ThrowawayServer& operator=(const ThrowawayServer&) = delete;

    std::filesystem::path path() const { return directory_.path().toStdString(); }
    int port() const { return port_; }
    // A station's or the reader's connection over the Unix socket.
    std::string socketConninfo(const std::string& role) const {
        return "host=" + (path() / "socket").string() + " port=" + std::to_string(port_) +
               " dbname=central user=" + role;
    }
    // Over loopback with TLS, the server checked against the test's CA.
    std::string tlsConninfo(const std::string& host, const std::string& role) const {
        return "host=" + host + " port=" + std::to_string(port_) + " dbname=central user=" + role +
               " sslmode=verify-full sslrootcert=" + (path() / "ca.crt").string();
    }

    void stop(const std::string& mode) { run("stop", mode); }
    void resume() { run("resume", ""); }
    // A statement as the cluster's superuser; its output, rows a line each, columns split by |.
    std::string sql(const std::string& statement) const {
        std::string quoted;
        for (const char c : statement) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        const std::string line = command("sql", "'" + quoted + "'");
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
        std::string output;
        std::array<char, 4096> chunk{};
        while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) {
            output += chunk.data();
        }
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }
    int count(const std::string& condition = "true") const {
        return std::stoi(sql("SELECT count(*) FROM virlok_updates WHERE " + condition));
    }

private:
    std::string command(const std::string& verb, const std::string& argument) const {
        return "'" + std::string(VIRLOK_SOURCE_DIR) + "/tests/support/throwaway_postgres.sh' " +
               verb + " '" + path().string() + "' " + argument;
    }
    void run(const std::string& verb, const std::string& argument) const {
        if (std::system(command(verb, argument).c_str()) != 0) {
            throw std::runtime_error("throwaway server: " + verb + " failed");
        }
    }

    QTemporaryDir directory_{QDir::tempPath() + "/virlok-central-XXXXXX"};
    int port_ = 0;
};

}  // namespace virlok::test
