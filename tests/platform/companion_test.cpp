#include "platform/companion.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace virlok {
namespace {

// For a process to start or to end once killed: far beyond what a loaded machine stretches that
// to, so that only a hang runs into it.
constexpr int TimeoutMs = 60000;
constexpr int GraceMs = 300;

// A copy of sleep running under a name of the test's choosing: the kernel names a process
// after the file it was started from. It sleeps far longer than any wait for its end, so that
// only a kill ends it within one. Run as another user where one is named (setpriv, as root),
// once it has become the copy.
class NamedSleeper {
public:
    NamedSleeper(const QTemporaryDir& scratch, const QString& name, const QString& user = {}) {
        const QString copy = scratch.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        if (user.isEmpty()) {
            process_.start(copy, {QStringLiteral("600")});
        } else {
            process_.start(QStringLiteral("setpriv"),
                           {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), copy, QStringLiteral("600")});
        }
        EXPECT_TRUE(process_.waitForStarted(TimeoutMs)) << name.toStdString();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(process_.processId()));
        QDeadlineTimer deadline(TimeoutMs);
        while (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() != name.toLocal8Bit() &&
               !deadline.hasExpired()) {
            comm.close();
            QThread::msleep(10);
        }
    }
    ~NamedSleeper() {
        process_.kill();
        process_.waitForFinished(TimeoutMs);
    }

    bool diesWithin(int ms) { return process_.waitForFinished(ms); }
    qint64 pid() const { return process_.processId(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

private:
    QProcess process_;
};

// Windows matches image names regardless of case: the companion is killed in any case.
TEST(CompanionTest, KillsTheCompanionInAnyCaseAndNothingWithASimilarName) {
    QTemporaryDir scratch;
    NamedSleeper companion(scratch, QStringLiteral("Lumetra.exe"));
    NamedSleeper lowerCase(scratch, QStringLiteral("lumetra.exe"));
    NamedSleeper upperCase(scratch, QStringLiteral("LUMETRA.EXE"));
    NamedSleeper lookAlike(scratch, QStringLiteral("LumetraXexe"));
    NamedSleeper longer(scratch, QStringLiteral("Lumetra.exe.old"));

    terminateCompanion();

    ASSERT_TRUE(companion.diesWithin(TimeoutMs));
    EXPECT_EQ(companion.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(lowerCase.diesWithin(TimeoutMs));
    EXPECT_TRUE(upperCase.diesWithin(TimeoutMs));
    EXPECT_FALSE(lookAlike.diesWithin(GraceMs));
    EXPECT_FALSE(longer.diesWithin(0));
}

struct PathCase {
    const char* label;
    // The pkill found on PATH, if any: one that talks on both outputs before it leaves a mark.
    // Nothing is started for the companion's end, so it never runs, whatever PATH holds.
    bool noisyPkill;
};

void PrintTo(const PathCase& value, std::ostream* out) {
    *out << value.label;
}

class CompanionQuietTest : public testing::TestWithParam<PathCase> {
protected:
    CompanionQuietTest() : previousPath_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(scratch_.path()));
    }
    ~CompanionQuietTest() override { qputenv("PATH", previousPath_); }

    QString markerPath() const { return scratch_.filePath(QStringLiteral("pkill-ran")); }

    void installNoisyPkill() {
        QFile script(scratch_.filePath(QStringLiteral("pkill")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "echo 'pkill: noise on stdout'\n"
            "echo 'pkill: noise on stderr' >&2\n"
            ": > '" +
            QFile::encodeName(markerPath()) + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool markerAppears() const {
        QDeadlineTimer deadline(GraceMs);
        while (!QFileInfo::exists(markerPath()) && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        return QFileInfo::exists(markerPath());
    }

    QTemporaryDir scratch_;
    QByteArray previousPath_;
};

TEST_P(CompanionQuietTest, PrintsNothingAndThrowsNothing) {
    if (GetParam().noisyPkill) {
        installNoisyPkill();
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(terminateCompanion());
    EXPECT_FALSE(markerAppears()) << "a program found on PATH was started";
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string complained = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(complained, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, CompanionQuietTest,
                         testing::Values(PathCase{"pkill_missing", false},
                                         PathCase{"pkill_noisy", true}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return info.param.label;
                         });

// Before an update: every process of the companion is gone when the call returns, whatever
// case its name is written in, and nothing else is touched.
TEST(CompanionTest, EndAndWaitReturnsOnceTheCompanionIsGone) {
    QTemporaryDir scratch;
    NamedSleeper companion(scratch, QStringLiteral("Lumetra.exe"));
    NamedSleeper upperCase(scratch, QStringLiteral("LUMETRA.EXE"));
    NamedSleeper lookAlike(scratch, QStringLiteral("LumetraXexe"));
    const qint64 companionPid = companion.pid();
    const qint64 upperCasePid = upperCase.pid();

    const CompanionOutcome outcome = endCompanionAndWait();
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.others.empty());

    for (const qint64 pid : {companionPid, upperCasePid}) {
        // Killed, at most not yet reaped by its parent (this test's QProcess).
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            EXPECT_EQ(line.at(line.lastIndexOf(')') + 2), 'Z') << line.toStdString();
        }
    }
    EXPECT_FALSE(lookAlike.diesWithin(GraceMs));
    EXPECT_TRUE(endCompanionAndWait(std::chrono::milliseconds(0)).ended) << "nothing left to end";
}

// Another user's companion is no process of this user's: neither end signals it, the waited
// one names it, by its PID and its user, and is not held up by it. The user's own beside it
// is ended as ever.
TEST(CompanionTest, AnotherUsersCompanionIsNotSignalledAndIsNamed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can start a process as another user";
    }
    QTemporaryDir scratch;
    // For the other user to reach the copy it runs.
    ASSERT_TRUE(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther));
    NamedSleeper foreign(scratch, QStringLiteral("Lumetra.exe"), QStringLiteral("nobody"));
    NamedSleeper own(scratch, QStringLiteral("LUMETRA.EXE"));

    terminateCompanion();
    EXPECT_TRUE(own.diesWithin(TimeoutMs));
    EXPECT_FALSE(foreign.diesWithin(GraceMs)) << "the other user's companion was signalled";

    NamedSleeper ownAgain(scratch, QStringLiteral("lumetra.exe"));
    const CompanionOutcome outcome = endCompanionAndWait();
    EXPECT_TRUE(outcome.ended);
    ASSERT_EQ(outcome.others.size(), 1u);
    EXPECT_EQ(outcome.others.front().pid, foreign.pid());
    EXPECT_EQ(outcome.others.front().owner, "пользователь nobody");
    EXPECT_TRUE(ownAgain.diesWithin(TimeoutMs));
    EXPECT_FALSE(foreign.diesWithin(GraceMs)) << "the other user's companion was signalled";
}

}  // namespace
}  // namespace virlok
