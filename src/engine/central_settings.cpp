// Forwarding's settings: the ecosystem's own connection strings, and the TLS policy.

#include "engine/central_settings.h"

#include <QStandardPaths>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/admin_settings.h"
#include "platform/error.h"
#include "platform/storage/state_directory.h"
#include "protocol/device_text.h"

namespace virlok {

namespace {

// A connection string is a line or a few: anything longer is no settings file of ours.
constexpr std::size_t MaxFileSize = 64 * 1024;

std::filesystem::path userConfigDirectory() {
    const QString location =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // An empty location must not be joined with the directory name: that would give a relative
    // path, looked up in whatever directory the program was started from. The empty path returned
    // instead is skipped by targetNamed.
    if (location.isEmpty()) {
        return {};
    }
    return std::filesystem::path(location.toStdU16String()) / "virlok-updater";
}

std::optional<CentralTarget> targetNamed(const std::string& name) {
    // The user's directory comes first and the first file found decides. If that file is refused,
    // centralTargetFrom throws and the administrator's file is not tried in its place.
    for (const std::filesystem::path& directory :
         {userConfigDirectory(), adminSettingsDirectory()}) {
        if (directory.empty()) {
            continue;
        }
        const std::filesystem::path file = directory / name;
        // Passed so that exists() does not throw; its value is not looked at.
        std::error_code missing;
        if (std::filesystem::exists(file, missing)) {
            return centralTargetFrom(file);
        }
    }
    return std::nullopt;
}

// The file's lines without comments, joined: libpq takes whitespace between keywords.
std::string conninfoOf(std::istream& in) {
    std::string conninfo;
    std::string line;
    while (std::getline(in, line)) {
        // A comment is a line whose first character after the indent is '#'; a '#' further on
        // stays in the string. The lines "host=a", "# note" and "  dbname=b" give "host=a dbname=b
        // ", with a space after each part.
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        conninfo += line.substr(start) + ' ';
    }
    return conninfo;
}

bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// A Unix socket's directory (or Linux's abstract namespace), which never leaves the machine.
bool isUnixSocket(const std::string& host) {
    return host.starts_with('/') || host.starts_with('@');
}

// An empty text gives no items, while an empty item between commas is kept, so that hosts and
// addresses still match by position: "a,,b" gives three items.
std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        items.push_back(item);
    }
    return items;
}

// A keyword that is present with an empty value is still found; only an absent one gives nullopt.
std::optional<std::string> valueOf(const ConninfoOptions& options, std::string_view keyword) {
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const auto& option) { return option.first == keyword; });
    if (found == options.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace

std::optional<CentralTarget> centralTargetForUser() {
    return targetNamed("central.conf");
}

std::optional<CentralTarget> centralTargetForDemo() {
    return targetNamed("demo-central.conf");
}

// The checks go from the file to its contents: who may change it, whether it can be read, whether
// it says anything, whether libpq is there, whether the string parses, and whether it holds a
// password. No connection is made here.
CentralTarget centralTargetFrom(const std::filesystem::path& file) {
    const std::string named = "Настройка центрального сервера " + utf8Path(file);
    // Only a file directly in the administrator's directory has to be closed to other users'
    // changes; the user's own file is not held to this.
    if (file.parent_path() == adminSettingsDirectory()) {
        if (const std::optional<std::string> why = notAdministratorsOnly(file)) {
            throw VirlokError(named +
                              " не используется: её может изменить не только "
                              "администратор (" +
                              *why + ")");
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    // On an error file_size returns the largest possible number, which also exceeds the limit. So
    // `sizeError` is tested again before the message calls the file too large.
    if (!in || sizeError || size > MaxFileSize) {
        throw VirlokError(named + " не читается" +
                          (size > MaxFileSize && !sizeError ? ": файл слишком велик" : ""));
    }
    CentralTarget target{.conninfo = conninfoOf(in), .file = file};
    // conninfoOf ends each line it keeps with a space and drops the rest, so a file of comments
    // and blank lines arrives here as an empty string.
    if (target.conninfo.find_first_not_of(' ') == std::string::npos) {
        throw VirlokError(named + ": в файле нет строки подключения");
    }
    // Apart from the file's own faults: a missing libpq is no fault of the connection string.
    try {
        requireLibpq();
    } catch (const PgFailure& failure) {
        throw VirlokError(named + " не используется: библиотека libpq не загружается",
                          shownDeviceText(failure.what()));
    }
    ConninfoOptions options;
    try {
        options = parseConninfo(target.conninfo);
    } catch (const PgFailure&) {
        // libpq's reason quotes the text it could not read, and that may hold a secret.
        throw VirlokError(named +
                          ": это не строка подключения libpq (ключ=значение или URI "
                          "postgresql://)");
    }
    if (valueOf(options, "password")) {
        throw VirlokError(named +
                          " не используется: в ней задан пароль. Пароль хранится "
                          "в ~/.pgpass (или в файле PGPASSFILE), а не в настройке");
    }
    return target;
}

// Expects the options after the environment and the service entry have been applied, unlike
// centralTargetFrom, which sees only the file. Its checks therefore cover values that the file
// never mentions.
std::string checkedConnection(const ConninfoOptions& effective) {
    if (valueOf(effective, "password")) {
        throw VirlokError(
            "Пароль к центральному серверу задан в окружении (PGPASSWORD) или в "
            "pg_service.conf: так он не используется; храните его в ~/.pgpass или PGPASSFILE");
    }
    const std::vector<std::string> hosts = listOf(valueOf(effective, "host").value_or(""));
    const std::vector<std::string> addresses = listOf(valueOf(effective, "hostaddr").value_or(""));
    // "prefer" is libpq's own default. It is not verify-full, so a host on another machine is
    // refused when sslmode is not set at all.
    const std::string sslmode = valueOf(effective, "sslmode").value_or("prefer");
    const std::string port = valueOf(effective, "port").value_or("5432");
    std::string named;
    // The two lists are walked side by side up to the longer one. For host=a,b without hostaddr
    // the addresses are a and b themselves; with hostaddr alone the name is empty and the address
    // is shown instead.
    for (std::size_t index = 0; index < std::max(hosts.size(), addresses.size()); ++index) {
        const std::string host = index < hosts.size() ? hosts[index] : "";
        // A numeric address is where libpq connects; the name beside it is what the
        // certificate is checked against.
        const std::string address = index < addresses.size() ? addresses[index] : host;
        const std::string shown = shownDeviceText(host.empty() ? address : host);
        named += (named.empty() ? "" : ", ") + shown;
        // No host at all is libpq's default, the Unix socket (localhost on Windows).
        const bool local = address.empty() || isUnixSocket(address) || isLoopback(address);
        // One such host refuses the whole connection, even if the others are local, since libpq
        // may go on to any host in the list. With a socket directory first and a remote host
        // second, sslmode=require is refused because of the second.
        if (!local && sslmode != "verify-full") {
            throw VirlokError("Соединение с центральным сервером " + shown +
                              " не используется: sslmode=" + shownDeviceText(sslmode) +
                              " не проверяет сервер; к узлу, который не на этом компьютере, "
                              "программа подключается только с sslmode=verify-full");
        }
    }
    // With neither host nor hostaddr the loop does not run: nothing demands TLS, and the name has
    // to be supplied here.
    if (named.empty()) {
        named = "сокет по умолчанию";
    }
    // The port is shown as configured, so host=a,b without a port gives "a, b (порт 5432)".
    return named + " (порт " + shownDeviceText(port) + ")";
}

}  // namespace virlok
