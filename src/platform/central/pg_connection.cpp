// The central store's connection: libpq, driven without blocking so that no wait outlasts its
// time or a stop.

#include "platform/central/pg_connection.h"

#include <algorithm>

#include "platform/central/libpq_api.h"
#include "platform/central/socket_wait.h"

namespace virlok {

namespace {

// The slice a wait is cut in: how soon a stop is heard. A face that ends while its forwarder
// waits on a black-holed server is held at most this long.
constexpr int WaitSliceMs = 10;

void ignoreNotice(void* /*argument*/, const char* /*message*/) {}

std::string trimmed(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

void requireLibpq() {
    (void)libpq();
}

ConninfoOptions parseConninfo(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = libpq().conninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        const std::string message = trimmed(error);
        libpq().freemem(error);
        throw PgFailure(message.empty() ? "out of memory" : message, {}, false);
    }
    ConninfoOptions given;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            given.emplace_back(option->keyword, option->val);
        }
    }
    libpq().conninfoFree(options);
    return given;
}

PgResult::PgResult(pg_result* result) : result_(result) {}

PgResult::~PgResult() {
    libpq().clear(result_);
}

PgResult::PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

int PgResult::rows() const {
    return libpq().ntuples(result_);
}

bool PgResult::isNull(int row, int column) const {
    return libpq().getisnull(result_, row, column) != 0;
}

std::string PgResult::text(int row, int column) const {
    return {libpq().getvalue(result_, row, column),
            static_cast<std::size_t>(libpq().getlength(result_, row, column))};
}

std::unique_ptr<PgConnection> PgConnection::start(const std::string& conninfo) {
    pg_conn* connection = libpq().connectStart(conninfo.c_str());
    if (connection == nullptr) {
        throw PgFailure("out of memory", {}, false);
    }
    std::unique_ptr<PgConnection> owned(new PgConnection(connection));
    libpq().setNoticeProcessor(connection, ignoreNotice, nullptr);
    return owned;
}

PgConnection::~PgConnection() {
    libpq().finish(connection_);
}

ConninfoOptions PgConnection::effectiveOptions() const {
    PQconninfoOption* options = libpq().conninfo(connection_);
    ConninfoOptions used;
    if (options == nullptr) {
        return used;
    }
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr && option->val[0] != '\0') {
            used.emplace_back(option->keyword, option->val);
        }
    }
    libpq().conninfoFree(options);
    return used;
}

PgFailure PgConnection::failure(const std::string& fallback) const {
    const std::string message = trimmed(libpq().errorMessage(connection_));
    return {
        message.empty() ? fallback : message, {}, libpq().status(connection_) == CONNECTION_BAD};
}

void PgConnection::await(bool forWrite, std::chrono::steady_clock::time_point deadline,
                         const StopAsked& stop) const {
    for (;;) {
        if (stop && stop()) {
            throw PgFailure::timeout(true);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw PgFailure::timeout(false);
        }
        const int slice = static_cast<int>(std::min<long long>(left.count(), WaitSliceMs));
        switch (waitSocket(libpq().socket(connection_), forWrite, slice)) {
            case SocketReady::Ready:
                return;
            case SocketReady::TimedOut:
                continue;
            case SocketReady::Failed:
                throw PgFailure("socket wait failed", {}, true);
        }
    }
}

void PgConnection::complete(int timeoutMs, const StopAsked& stop) {
    // A start that failed at once (a Unix socket that is not there) has nothing to wait for.
    if (libpq().status(connection_) == CONNECTION_BAD) {
        throw failure("connection failed");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // libpq's own protocol: wait for writing first, then as each poll asks.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        switch (polling) {
            case PGRES_POLLING_OK:
                if (libpq().setnonblocking(connection_, 1) != 0) {
                    throw failure("non-blocking mode refused");
                }
                return;
            case PGRES_POLLING_FAILED:
                throw failure("connection failed");
            case PGRES_POLLING_READING:
                await(false, deadline, stop);
                break;
            default:
                await(true, deadline, stop);
                break;
        }
        polling = libpq().connectPoll(connection_);
    }
}

PgResult PgConnection::run(std::string_view sql,
                           const std::vector<std::optional<std::string>>& parameters, int timeoutMs,
                           const StopAsked& stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string statement(sql);
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<std::string>& parameter : parameters) {
        values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    if (libpq().sendQueryParams(connection_, statement.c_str(), static_cast<int>(values.size()),
                                nullptr, values.data(), nullptr, nullptr, 0) == 0) {
        throw failure("statement not sent");
    }
    for (int flushed = libpq().flush(connection_); flushed != 0;
         flushed = libpq().flush(connection_)) {
        if (flushed < 0) {
            throw failure("statement not sent");
        }
        await(true, deadline, stop);
    }
    // One statement gives one result; the null after it ends the exchange. PQgetResult would
    // block while libpq waits for more, so every wait is the socket's.
    std::optional<PgResult> result;
    for (;;) {
        while (libpq().isBusy(connection_) != 0) {
            await(false, deadline, stop);
            if (libpq().consumeInput(connection_) == 0) {
                throw failure("connection lost");
            }
        }
        pg_result* next = libpq().getResult(connection_);
        if (next == nullptr) {
            break;
        }
        if (!result) {
            result.emplace(next);
        } else {
            libpq().clear(next);
        }
    }
    if (!result) {
        throw failure("no result");
    }
    const ExecStatusType status = libpq().resultStatus(result->raw());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* sqlstate = libpq().resultErrorField(result->raw(), PG_DIAG_SQLSTATE);
        throw PgFailure(trimmed(libpq().resultErrorMessage(result->raw())),
                        sqlstate != nullptr ? sqlstate : "",
                        libpq().status(connection_) == CONNECTION_BAD);
    }
    return std::move(*result);
}

}  // namespace virlok
