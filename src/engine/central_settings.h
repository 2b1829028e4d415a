#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/central/pg_connection.h"

namespace virlok {

// Where a station forwards its history: a libpq connection string (or `service=NAME`, which
// pg_service.conf resolves), read from a file. A password is never in it: libpq takes one from
// ~/.pgpass or PGPASSFILE, or a client certificate stands for it.
struct CentralTarget {
    std::string conninfo;
    std::filesystem::path file;
};

// The file forwarding is configured by: the user's own
// ($XDG_CONFIG_HOME/virlok-updater/central.conf), else the administrator's
// (/etc/virlok-updater/central.conf); the demo's is demo-central.conf beside either, so that its
// simulated devices never reach the network's store. None: forwarding is off. Throws
// VirlokError, naming the file, when one is there and refused (unreadable, no connection
// string, a password in it, or an administrator's file that others may change).
std::optional<CentralTarget> centralTargetForUser();
// Which of the two a face forwards to: the program's or the demo's.
using CentralSource = std::optional<CentralTarget> (*)();
std::optional<CentralTarget> centralTargetForDemo();
// The same rules for one file, which must be there.
CentralTarget centralTargetFrom(const std::filesystem::path& file);

// What the connection will use, checked before anything is sent: no password from anywhere
// (PGPASSWORD, a service's entry), and TLS with sslmode=verify-full to every host that is neither a
// Unix socket nor loopback. Returns the host (and port) as messages name it; throws VirlokError
// saying what is refused and how to mend it, never a secret.
std::string checkedConnection(const ConninfoOptions& effective);

}  // namespace virlok
