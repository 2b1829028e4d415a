// The companion's end at the start of an update, waited for: the processes are found and
// killed from /proc directly, which costs a millisecond where starting pkill costs several.

#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <thread>
#include <vector>

#include "platform/companion.h"

namespace virlok {

namespace {

// The name the kernel keeps for a process, as pkill -x matches it; Windows matches image names
// regardless of case, and so does this.
const QString CompanionName = QStringLiteral("lumetra.exe");
constexpr std::chrono::milliseconds PollInterval{10};

// A process that has died but is not yet reaped holds nothing of the device: it counts as gone.
bool isCompanion(const QString& pid) {
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "pid (name) state ...": the name may hold blanks and parentheses; it ends at the last ')'.
    const QString line = QString::fromLocal8Bit(stat.readAll());
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    if (open < 0 || close < open || close + 2 >= line.size()) {
        return false;
    }
    const QString name = line.mid(open + 1, close - open - 1);
    const QChar state = line.at(close + 2);
    return name.compare(CompanionName, Qt::CaseInsensitive) == 0 && state != u'Z' && state != u'X';
}

std::vector<pid_t> companions() {
    std::vector<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && isCompanion(entry)) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace

bool endCompanionAndWait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<pid_t> alive = companions();
        if (alive.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        for (const pid_t pid : alive) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace virlok
