// The companion measuring program on Linux, found in /proc and ended through a pidfd: at
// start-up not waited for, at the start of an update waited for. Reading /proc costs about a
// millisecond, where starting pkill costs several; and a pidfd stays with the process it was
// opened for, so a PID that another process took in the meantime is never signalled.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/companion.h"
#include "platform/unique_fd.h"

namespace virlok {

namespace {

// The name the kernel keeps for a process (its comm, as pkill -x matches it); Windows matches
// image names regardless of case, and so does this.
constexpr std::string_view CompanionName = "lumetra.exe";
constexpr std::chrono::milliseconds PollInterval{10};

struct Found {
    pid_t pid;
    // Who runs it: its real user.
    uid_t uid;
};

// A number made of digits alone, as /proc names its processes.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// One of a process's files under /proc, whole; nothing once the process has gone. Read with
// the system's calls into one string: the start-up's scan reads two files of every process.
std::optional<std::string> processFile(pid_t pid, const char* name) {
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/%s", static_cast<int>(pid), name);
    const UniqueFd file(open(path.data(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 1024> buffer{};
    for (;;) {
        const ssize_t got = read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// The real user of a process, from its "Uid:" line (real, effective, saved, file system).
std::optional<uid_t> realUserOf(pid_t pid) {
    const std::optional<std::string> status = processFile(pid, "status");
    if (!status) {
        return std::nullopt;
    }
    const std::size_t line = status->find("\nUid:\t");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t from = line + 6;
    return wholeNumber<uid_t>(
        std::string_view(*status).substr(from, status->find('\t', from) - from));
}

// A process that has died but is not yet reaped holds nothing of the device: it counts as gone.
std::optional<Found> companionAt(pid_t pid) {
    const std::optional<std::string> stat = processFile(pid, "stat");
    if (!stat) {
        return std::nullopt;
    }
    // "pid (name) state ...": the name may hold blanks and parentheses; it ends at the last ')'.
    const std::size_t open = stat->find('(');
    const std::size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat->size()) {
        return std::nullopt;
    }
    const std::string_view name = std::string_view(*stat).substr(open + 1, close - open - 1);
    const char state = (*stat)[close + 2];
    if (name.size() != CompanionName.size() ||
        strncasecmp(name.data(), CompanionName.data(), CompanionName.size()) != 0 || state == 'Z' ||
        state == 'X') {
        return std::nullopt;
    }
    const std::optional<uid_t> uid = realUserOf(pid);
    if (!uid) {
        return std::nullopt;
    }
    return Found{pid, *uid};
}

std::vector<Found> companions() {
    std::vector<Found> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (!processes) {
        return found;
    }
    while (const dirent* entry = readdir(processes.get())) {
        if (const std::optional<pid_t> pid = wholeNumber<pid_t>(entry->d_name)) {
            if (const std::optional<Found> companion = companionAt(*pid)) {
                found.push_back(*companion);
            }
        }
    }
    return found;
}

// The process is held by a pidfd first and looked at again through its PID: should the PID
// have passed to another process in between, the one looked at is not the one held, which
// has ended, and the signal reaches nobody.
void endThroughPidfd(const Found& found) {
    const UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, found.pid, 0)));
    if (!process) {
        return;
    }
    const std::optional<Found> still = companionAt(found.pid);
    if (!still || still->uid != found.uid) {
        return;
    }
    syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
}

std::string ownerOf(uid_t uid) {
    passwd entry{};
    passwd* result = nullptr;
    std::array<char, 1024> buffer{};
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr) {
        return std::string("пользователь ") + result->pw_name;
    }
    return "пользователь " + std::to_string(uid);
}

}  // namespace

void terminateCompanion() {
    for (const Found& found : companions()) {
        if (found.uid == geteuid()) {
            endThroughPidfd(found);
        }
    }
}

CompanionOutcome endCompanionAndWait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CompanionOutcome outcome;
    for (bool first = true;; first = false) {
        std::vector<Found> own;
        for (const Found& found : companions()) {
            if (found.uid == geteuid()) {
                own.push_back(found);
            } else if (first) {
                outcome.others.push_back({found.pid, ownerOf(found.uid)});
            }
        }
        if (own.empty()) {
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.ended = false;
            return outcome;
        }
        for (const Found& found : own) {
            endThroughPidfd(found);
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace virlok
