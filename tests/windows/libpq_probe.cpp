// Connects to a PostgreSQL server with the conninfo it is given, through the libpq and OpenSSL
// that the Windows program links, and says what it got: the server's version and whether the
// connection runs over TLS, or why it was refused. tests/windows/libpq_wine_test.sh runs it
// under Wine against a server of its own.
//   libpq_probe CONNINFO
// Exit codes: 0 connected, 2 refused (libpq's reason on standard error), 64 usage.

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct ConnectionEnd {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionEnd>;

// The reason comes partly from the server, so its bytes are not the terminal's to interpret:
// anything but printable ASCII, tabs and line breaks is shown escaped.
std::string printable(const char* text) {
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if ((byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t') {
            shown += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libpq_probe CONNINFO\n");
        return 64;
    }
    const Connection connection(PQconnectdb(argv[1]));
    if (!connection) {
        std::fprintf(stderr, "refused: libpq could not allocate a connection\n");
        return 2;
    }
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "refused: %s", printable(PQerrorMessage(connection.get())).c_str());
        return 2;
    }
    std::printf("server version %d\n", PQserverVersion(connection.get()));
    if (PQsslInUse(connection.get()) != 0) {
        const char* protocol = PQsslAttribute(connection.get(), "protocol");
        std::printf("TLS in use: %s\n", protocol ? printable(protocol).c_str() : "unknown");
    } else {
        std::printf("TLS not in use\n");
    }
    return 0;
}
