// The companion measuring program on Linux, found in /proc and ended through a pidfd: at
// start-up not waited for, at the start of an update waited for. Reading /proc costs about a
// millisecond, where starting pkill costs several; and a pidfd stays with the process it was
// opened for, so a PID that another process took in the meantime is never signalled.

#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <array>
#include <optional>
#include <thread>
#include <vector>

#include "platform/companion.h"
#include "platform/unique_fd.h"

namespace virlok {

namespace {

// The name the kernel keeps for a process (its comm, as pkill -x matches it); Windows matches
// image names regardless of case, and so does this.
const QString CompanionName = QStringLiteral("lumetra.exe");
constexpr std::chrono::milliseconds PollInterval{10};

struct Found {
    pid_t pid;
    // Who runs it: its real user.
    uid_t uid;
};

// The real user of a process, from its "Uid:" line (real, effective, saved, file system).
std::optional<uid_t> realUserOf(const QString& pid) {
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool number = false;
            const uid_t uid = line.mid(4).simplified().split(' ').value(0).toUInt(&number);
            return number ? std::optional<uid_t>(uid) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A process that has died but is not yet reaped holds nothing of the device: it counts as gone.
std::optional<Found> companionAt(const QString& pid) {
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) state ...": the name may hold blanks and parentheses; it ends at the last ')'.
    const QString line = QString::fromLocal8Bit(stat.readAll());
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    if (open < 0 || close < open || close + 2 >= line.size()) {
        return std::nullopt;
    }
    const QString name = line.mid(open + 1, close - open - 1);
    const QChar state = line.at(close + 2);
    if (name.compare(CompanionName, Qt::CaseInsensitive) != 0 || state == u'Z' || state == u'X') {
        return std::nullopt;
    }
    const std::optional<uid_t> uid = realUserOf(pid);
    if (!uid) {
        return std::nullopt;
    }
    return Found{static_cast<pid_t>(pid.toInt()), *uid};
}

std::vector<Found> companions() {
    std::vector<Found> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (number) {
            if (const std::optional<Found> companion = companionAt(entry)) {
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
    const std::optional<Found> still = companionAt(QString::number(found.pid));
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
