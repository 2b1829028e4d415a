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

namespace virlok {
namespace {

// For a process to start or to end once killed: far beyond what a loaded machine stretches that
// to, so that only a hang runs into it.
constexpr int TimeoutMs = 60000;
constexpr int GraceMs = 300;

// A copy of sleep running under a name of the test's choosing: the kernel names a process
// after the file it was started from. It sleeps far longer than any wait for its end, so that
// only a kill ends it within one.
class NamedSleeper {
public:
    NamedSleeper(const QTemporaryDir& scratch, const QString& name) {
        const QString copy = scratch.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        process_.start(copy, {QStringLiteral("600")});
        EXPECT_TRUE(process_.waitForStarted(TimeoutMs)) << name.toStdString();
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
        QDeadlineTimer deadline(TimeoutMs);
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
    if (GetParam().noisyPkill) {
        EXPECT_TRUE(markerAppears());
    }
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

    EXPECT_TRUE(endCompanionAndWait());

    for (const qint64 pid : {companionPid, upperCasePid}) {
        // Killed, at most not yet reaped by its parent (this test's QProcess).
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            EXPECT_EQ(line.at(line.lastIndexOf(')') + 2), 'Z') << line.toStdString();
        }
    }
    EXPECT_FALSE(lookAlike.diesWithin(GraceMs));
    EXPECT_TRUE(endCompanionAndWait(std::chrono::milliseconds(0))) << "nothing left to end";
}

}  // namespace
}  // namespace virlok
