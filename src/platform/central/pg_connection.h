#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace virlok {

// What a libpq call failed with: libpq's or the server's message, which is untrusted text in
// whatever language the server speaks, and the SQLSTATE where the server gave one.
class PgFailure : public std::exception {
public:
    PgFailure(std::string message, std::string sqlstate, bool connectionLost)
        : message_(std::move(message)),
          sqlstate_(std::move(sqlstate)),
          connectionLost_(connectionLost) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& sqlstate() const { return sqlstate_; }
    // The connection is gone (never made, refused, timed out or lost): worth trying later.
    bool connectionLost() const { return connectionLost_; }
    // Waited past its time, or stopped: no message of libpq's at all.
    bool timedOut() const { return timedOut_; }
    bool stopped() const { return stopped_; }
    static PgFailure timeout(bool stopped) {
        PgFailure failure(stopped ? "stopped" : "timed out", {}, true);
        failure.timedOut_ = true;
        failure.stopped_ = stopped;
        return failure;
    }

private:
    std::string message_;
    std::string sqlstate_;
    bool connectionLost_;
    bool timedOut_ = false;
    bool stopped_ = false;
};

// Makes sure libpq is there (on Linux it is loaded at its first use); throws PgFailure with the
// system's reason when it is not.
void requireLibpq();

// A connection string's keywords and values, as libpq reads it (PQconninfoParse): only those
// given. Throws PgFailure with libpq's reason when it is not one.
using ConninfoOptions = std::vector<std::pair<std::string, std::string>>;
ConninfoOptions parseConninfo(const std::string& conninfo);

// Asked between two slices of every wait: true ends the wait with PgFailure::timeout.
using StopAsked = std::function<bool()>;

// One result, cleared with the object.
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    pg_result* raw() const { return result_; }

private:
    pg_result* result_;
};

// One connection to a PostgreSQL server, closed with the object; every wait on the network is
// bounded and hears a stop, and values only ever go as parameters, never into a statement's
// text. The server's notices are dropped: they are its text, not the program's.
class PgConnection {
public:
    // Begins to connect (PQconnectStart): the service file, libpq's environment and defaults are
    // read, nothing is sent yet; a start that failed at once is told by complete(). Throws
    // PgFailure only when libpq has no memory for it.
    static std::unique_ptr<PgConnection> start(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // The keywords and values the connection will use (PQconninfo), those left empty aside.
    ConninfoOptions effectiveOptions() const;
    // Connects, in at most `timeoutMs`.
    void complete(int timeoutMs, const StopAsked& stop);
    // Runs one statement with its parameters (none: NULL), in at most `timeoutMs`; throws
    // PgFailure with the server's reason.
    PgResult run(std::string_view sql, const std::vector<std::optional<std::string>>& parameters,
                 int timeoutMs, const StopAsked& stop);

private:
    explicit PgConnection(pg_conn* connection) : connection_(connection) {}
    PgFailure failure(const std::string& fallback) const;
    void await(bool forWrite, std::chrono::steady_clock::time_point deadline,
               const StopAsked& stop) const;

    pg_conn* connection_;
};

}  // namespace virlok
