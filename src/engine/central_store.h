#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/central_settings.h"
#include "engine/update_history.h"
#include "platform/central/pg_connection.h"
#include "platform/error.h"

namespace virlok {

// This station as its records name it: the machine's name, and a UUID made once, at its first
// forwarding, and kept in the user's state directory. Throws VirlokError when it cannot be
// kept.
struct Station {
    std::string name;
    std::string uuid;
};
Station thisStation();

// What `history --central` asks the central store for, newest first; a limit of 0: all.
struct CentralFilter {
    std::optional<std::string> serial = {};
    std::optional<std::string> station = {};
    std::int64_t limit = 0;
};

// The central store failed: the program's words in what(), the server's or libpq's (shown as
// any untrusted text is) in the detail. `lasting`: trying again later will not mend it (a
// refused password, a certificate for another host, a refusal of the server's rights).
class CentralFailure : public VirlokError {
public:
    CentralFailure(const std::string& what, const std::string& detail, bool lasting)
        : VirlokError(what, detail), lasting_(lasting) {}
    bool lasting() const { return lasting_; }

private:
    bool lasting_;
};

// A connection to the network's central PostgreSQL, checked before anything is sent
// (checkedConnection). Every call waits at most its time and hears `stop`; each throws
// CentralFailure, or VirlokError for settings it refuses.
class CentralStore {
public:
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int StatementTimeoutMs = 30000;

    static std::unique_ptr<CentralStore> open(const CentralTarget& target, const StopAsked& stop);
    // Where it is, as messages name it.
    const std::string& host() const { return host_; }
    // The records in one transaction, upserted by UUID: a batch sent again changes nothing, and
    // an ended record is never reopened by an older copy of it.
    void forward(const std::vector<UpdateRecord>& records, const Station& station,
                 const StopAsked& stop);
    // The records the login role may read (a reader: every station's), newest first.
    std::vector<UpdateRecord> read(const CentralFilter& filter, const StopAsked& stop);

private:
    CentralStore(std::unique_ptr<PgConnection> connection, std::string host)
        : connection_(std::move(connection)), host_(std::move(host)) {}
    PgResult run(std::string_view sql, const std::vector<std::optional<std::string>>& parameters,
                 const StopAsked& stop);

    std::unique_ptr<PgConnection> connection_;
    std::string host_;
};

// How one pass over the pending records went.
struct ForwardPass {
    std::int64_t forwarded = 0;
    // Still waiting at its end.
    std::int64_t waiting = 0;
    std::string host;
    // Why it stopped short, in the program's words with the server's detail; none: everything
    // is forwarded.
    std::optional<CentralFailure> failure;
};

// Forwards every pending record of `history`, oldest first, in batches of `batchSize`, each
// marked forwarded only after its transaction committed. Never throws.
ForwardPass forwardPending(UpdateHistory& history, const CentralTarget& target,
                           const StopAsked& stop, std::size_t batchSize = 500);

}  // namespace virlok
