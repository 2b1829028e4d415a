/*
 * Checks a lock that admits one running instance per executable path, and the choice of the
 * directory that holds it. Two routes are used: separate probe processes, started from scratch
 * copies of an executable with a chosen XDG_RUNTIME_DIR, and direct calls to openLockDirectoryIn
 * and makeInstanceGuard in the test process. A probe writes its verdict as the first line of
 * stdout and the instance name as the second, then holds its lock until its stdin closes or it is
 * killed. A test therefore has to read a holder's verdict before it starts a rival, and keep the
 * holder alive while the rival answers.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_environment.h"

#include "platform/instance_guard.h"
#include "platform/runtime_dir.h"

namespace virlok {
namespace {

// For a probe's line: far beyond what a loaded machine stretches twenty starts at once to, so that
// only a probe that says nothing runs into it.
constexpr int ReplyTimeoutMs = 60000;
// Receives directories in the cases that need a foreign owner; chown to it needs root, so those
// cases are skipped for other users.
constexpr uid_t OtherUser = 65534;

struct Pipe {
    Pipe() {
        int ends[2];
        // Close-on-exec keeps these ends out of the executed probes. A probe that inherited
        // another one's stdin write end would keep that pipe open after the test closed its own
        // copy.
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = UniqueFd(ends[0]);
            write = UniqueFd(ends[1]);
        }
    }
    UniqueFd read;
    UniqueFd write;
};

// Children wait on it before they exec, so that many start at the same moment once it opens.
struct StartGate {
    // Drops the parent's write end. The waiting children see end of file only when no write end is
    // left, which is why each child also closes the copy it got from fork.
    void open() { pipe.write = UniqueFd(); }
    Pipe pipe;
};

// A guard probe in a process of its own: the test holds its stdin (closing it lets the probe
// go) and reads its stdout and stderr.
class Probe {
public:
    Probe(const std::string& executable, const test::EnvironmentChanges& changes,
          const StartGate* gate = nullptr) {
        std::vector<std::string> environment = test::childEnvironment(changes);
        // Built before the fork, so that the child allocates nothing between fork and exec. The
        // pointers lead into the strings of environment, which must stay unchanged until execve.
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = executable;
        char* argv[] = {program.data(), nullptr};
        Pipe input, output, errors;
        pid_ = fork();
        if (pid_ == 0) {
            if (gate != nullptr) {
                char byte;
                close(gate->pipe.write.get());
                // Nothing is ever written to the gate, so read blocks until the last write end
                // closes and then returns 0.
                while (::read(gate->pipe.read.get(), &byte, 1) > 0) {
                }
            }
            // dup2 leaves close-on-exec off on the new descriptor, so just these three pipe ends
            // survive the exec.
            dup2(input.read.get(), STDIN_FILENO);
            dup2(output.write.get(), STDOUT_FILENO);
            dup2(errors.write.get(), STDERR_FILENO);
            execve(program.c_str(), argv, envp.data());
            // Reached only when execve failed. _exit skips the exit handlers and buffered output
            // copied from the test process; the parent then sees a closed stdout, and readLine
            // gives an empty string.
            _exit(127);
        }
        // The parent keeps its own three ends. The child's ends go with the local pipes when the
        // constructor returns, without which stdout and stderr would never reach end of file here.
        stdin_ = std::move(input.write);
        stdout_ = std::move(output.read);
        stderr_ = std::move(errors.read);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() { killProbe(); }

    // One line of the probe's stdout; empty when it closed or said nothing in time.
    std::string readLine() {
        std::string line;
        char byte;
        // Reads one byte at a time so that nothing beyond the newline is consumed: the next call
        // starts exactly at the next line. The timeout counts anew for each byte, and an
        // unfinished line is dropped.
        while (waitReadable(stdout_.get()) && ::read(stdout_.get(), &byte, 1) == 1) {
            if (byte == '\n') {
                return line;
            }
            line += byte;
        }
        return {};
    }

    void killProbe() {
        // The check also covers a failed fork, where pid_ is -1: kill with -1 would signal every
        // process the user may signal. Resetting pid_ below makes a second call, such as the
        // destructor's, do nothing.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Waiting matters beyond reaping: once it returns, the process has ended and its
            // descriptors are closed, so a start that follows cannot meet a lock still held.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Lets the probe go, waits for it to end and returns all it wrote to stderr.
    std::string finish() {
        stdin_ = UniqueFd();
        std::string errors;
        char buffer[256];
        ssize_t length;
        // Drains stderr before waiting for the process, since a probe blocked on a full pipe would
        // never end.
        while (waitReadable(stderr_.get()) &&
               (length = ::read(stderr_.get(), buffer, sizeof buffer)) > 0) {
            errors.append(buffer, length);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return errors;
    }

private:
    static bool waitReadable(int fd) {
        pollfd request{fd, POLLIN, 0};
        // A hang-up also counts as ready, so a closed pipe passes here and the read that follows
        // returns 0. A timeout gives 0 and an error -1, both false.
        return poll(&request, 1, ReplyTimeoutMs) == 1;
    }

    pid_t pid_ = -1;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// lstat reports a symlink itself, not its target. The mask keeps the setuid, setgid and sticky
// bits, so a comparison with 0700 fails on those too.
mode_t permissionsOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Backslashes become slashes even where they are ordinary characters of a Linux file name: "..\x"
// is expected as "../x".
QString expectedInstanceName(const std::string& executable) {
    return QString::fromUtf8(executable).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// A scratch directory with a runtime directory of the user's own and room for copies of
// the probe: each test gets locks no other test can touch.
class GuardProbeTest : public testing::Test {
protected:
    GuardProbeTest() : scratch_(QDir::tempPath() + "/virlok-guard-test-XXXXXX") {
        // Resolves symlinks in the temporary path, because names built from root_ are compared
        // with the ones the probe reports.
        root_ = QDir(scratch_.path()).canonicalPath();
        QDir(root_).mkdir(QStringLiteral("run"));
        QFile::setPermissions(runtimeDirectory(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString runtimeDirectory() const { return root_ + "/run"; }
    test::EnvironmentChanges ownRuntimeDir() const {
        return {{"XDG_RUNTIME_DIR", runtimeDirectory().toStdString()}};
    }

    // A copy of the probe at root/directory/fileName; returns its path in the file system's
    // bytes.
    std::string copyProbe(const QString& directory, const QString& fileName = "guard_probe") {
        const QString folder = root_ + "/" + directory;
        EXPECT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
        const QString copy = folder + "/" + fileName;
        EXPECT_TRUE(QFile::copy(QStringLiteral(VIRLOK_GUARD_PROBE), copy)) << copy.toStdString();
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return QFile::encodeName(copy).toStdString();
    }

    QTemporaryDir scratch_;
    QString root_;
};

TEST_F(GuardProbeTest, OfTwentySimultaneousStartsExactlyOneIsAdmitted) {
    const std::string probe = copyProbe("bin");
    StartGate gate;
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 20; ++i) {
        probes.push_back(std::make_unique<Probe>(probe, ownRuntimeDir(), &gate));
    }
    gate.open();
    int admitted = 0;
    int refused = 0;
    for (auto& started : probes) {
        const std::string verdict = started->readLine();
        // A probe that said nothing counts in neither sum, so it fails the test instead of passing
        // for a refusal. All probes stay in the vector until the end, so the winner holds its lock
        // while the others answer.
        admitted += verdict == "admitted";
        refused += verdict == "refused";
    }
    EXPECT_EQ(admitted, 1);
    EXPECT_EQ(refused, 19);
}

TEST_F(GuardProbeTest, KilledHolderDoesNotKeepTheNextStartOut) {
    const std::string probe = copyProbe("bin");
    Probe holder(probe, ownRuntimeDir());
    ASSERT_EQ(holder.readLine(), "admitted");
    // The temporary probe is killed and reaped at the end of this statement, leaving the first
    // holder alone again.
    EXPECT_EQ(Probe(probe, ownRuntimeDir()).readLine(), "refused");
    holder.killProbe();
    EXPECT_EQ(Probe(probe, ownRuntimeDir()).readLine(), "admitted");
}

TEST_F(GuardProbeTest, CopyInAnotherDirectoryRunsBesideTheFirst) {
    const std::string first = copyProbe("one");
    const std::string copy = copyProbe("two");
    Probe holder(first, ownRuntimeDir());
    ASSERT_EQ(holder.readLine(), "admitted");
    Probe beside(copy, ownRuntimeDir());
    EXPECT_EQ(beside.readLine(), "admitted");
    EXPECT_EQ(Probe(first, ownRuntimeDir()).readLine(), "refused");
}

TEST_F(GuardProbeTest, HostilePathKeepsItsLockInsideThePrivateDirectory) {
    const std::string probe =
        copyProbe(QString::fromUtf8("it's \"quoted\" ..\\.. Вирлок 😀/..dots.."),
                  QString::fromUtf8("guard \"probe\" ..\\x Прибор"));
    Probe holder(probe, ownRuntimeDir());
    ASSERT_EQ(holder.readLine(), "admitted");
    // The second line of stdout; the verdict had to be read first.
    EXPECT_EQ(QString::fromUtf8(holder.readLine()), expectedInstanceName(probe));

    EXPECT_EQ(
        QDir(runtimeDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList{"virlok-updater"});
    const QString lockDir = runtimeDirectory() + "/virlok-updater";
    EXPECT_EQ(permissionsOf(lockDir), 0700u);
    // QDir::System adds broken symlinks, sockets and pipes to the listing, so that such strays
    // would be counted too.
    const QFileInfoList locks =
        QDir(lockDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    ASSERT_EQ(locks.size(), 1);
    // isFile follows symlinks, hence the separate check that the entry is not one.
    EXPECT_TRUE(locks[0].isFile() && !locks[0].isSymLink());
    EXPECT_EQ(permissionsOf(locks[0].filePath()), 0600u);
    EXPECT_EQ(Probe(probe, ownRuntimeDir()).readLine(), "refused");
}

// The name is cut at 255 UTF-16 code units, one fewer when the cut would split a pair; the
// parameter is where the pair starts.
class LongInstanceNameTest : public GuardProbeTest, public testing::WithParamInterface<int> {};

TEST_P(LongInstanceNameTest, IsCutWithoutSplittingASurrogatePair) {
    const int pairStart = GetParam();
    // Fills the path so that the pair starts at index pairStart: with a root_ of 40 units and 253,
    // the filler has 212, and 40 + 1 + 212 = 253. root_ must be shorter than 99 units for the
    // parameter 100.
    const QString filler(pairStart - root_.size() - 1, QLatin1Char('a'));
    const std::string probe = copyProbe(filler + QString::fromUtf8("😀/") + QString(200, 'b'));
    Probe started(probe, ownRuntimeDir());
    ASSERT_EQ(started.readLine(), "admitted");
    const QString fullName = expectedInstanceName(probe);
    ASSERT_GT(fullName.size(), 256);
    // A pair at 253 takes units 253 and 254 and fits whole into 255. One at 254 would lose its
    // second half, so 254 units remain. One at 100 is far from the cut.
    EXPECT_EQ(QString::fromUtf8(started.readLine()), fullName.left(pairStart == 254 ? 254 : 255));
}

INSTANTIATE_TEST_SUITE_P(PairAtTheCut, LongInstanceNameTest, testing::Values(253, 254, 100));

struct BadRuntimeDir {
    const char* label;
    // Builds the XDG_RUNTIME_DIR value (nullopt: unset) inside the test's scratch directory.
    std::optional<std::string> (*make)(const QString& root);
};

std::optional<std::string> Unset(const QString&) {
    return std::nullopt;
}
std::optional<std::string> Relative(const QString&) {
    return "run/user";
}
std::optional<std::string> Missing(const QString& root) {
    return (root + "/does-not-exist").toStdString();
}
std::optional<std::string> RegularFile(const QString& root) {
    QFile file(root + "/plain-file");
    file.open(QIODevice::WriteOnly);
    return file.fileName().toStdString();
}
std::optional<std::string> OtherOwner(const QString& root) {
    const QString dir = root + "/foreign";
    QDir().mkpath(dir);
    EXPECT_EQ(chown(QFile::encodeName(dir).constData(), OtherUser, OtherUser), 0);
    return dir.toStdString();
}
// Here the fault lies one level down: the virlok-updater directory already exists and others can
// read it. chmod sets the mode exactly, whatever the umask.
std::optional<std::string> SharedSubdirectory(const QString& root) {
    const QString dir = root + "/shared";
    QDir().mkpath(dir + "/virlok-updater");
    EXPECT_EQ(chmod(QFile::encodeName(dir + "/virlok-updater").constData(), 0755), 0);
    return dir.toStdString();
}

void PrintTo(const BadRuntimeDir& value, std::ostream* out) {
    *out << value.label;
}

// The probe gets a name of its own so that its lock file in the shared /tmp directory can be
// cleared away afterwards.
class BadRuntimeDirTest : public GuardProbeTest, public testing::WithParamInterface<BadRuntimeDir> {
protected:
    // Takes what follows the last hyphen of the scratch path: ".../virlok-guard-test-Ab12Cd" gives
    // "probe_Ab12Cd". The base class has already set root_.
    BadRuntimeDirTest() : probeName_("probe_" + root_.section(QLatin1Char('-'), -1)) {}
    // Removes just the locks that begin with this test's probe name; the directory stays, as other
    // programs of the user may have locks in it.
    ~BadRuntimeDirTest() override {
        QDir fallback(QStringLiteral("/tmp/virlok-updater-%1").arg(geteuid()));
        for (const QString& lock : fallback.entryList({probeName_ + "-*"}, QDir::Files)) {
            fallback.remove(lock);
        }
    }

    const QString probeName_;
};

// Every unusable runtime directory leads to the same per-user directory in /tmp, quietly.
TEST_P(BadRuntimeDirTest, FallsBackToThePrivateTmpDirectory) {
    if (geteuid() != 0 && std::string(GetParam().label) == "other_owner") {
        GTEST_SKIP() << "needs root to give a directory away";
    }
    const std::string probe = copyProbe("bin", probeName_);
    const std::optional<std::string> runtimeDir = GetParam().make(root_);
    Probe holder(probe, {{"XDG_RUNTIME_DIR", runtimeDir}});
    ASSERT_EQ(holder.readLine(), "admitted");
    // The refusal shows that both starts met at the same lock: the holder with the bad value, this
    // one with the variable unset.
    EXPECT_EQ(Probe(probe, {{"XDG_RUNTIME_DIR", std::nullopt}}).readLine(), "refused");
    EXPECT_EQ(permissionsOf(QStringLiteral("/tmp/virlok-updater-%1").arg(geteuid())), 0700u);
    // Comes last because finish ends the holder and with it the lock.
    EXPECT_EQ(holder.finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, BadRuntimeDirTest,
    testing::Values(BadRuntimeDir{"unset", Unset}, BadRuntimeDir{"relative", Relative},
                    BadRuntimeDir{"missing", Missing}, BadRuntimeDir{"regular_file", RegularFile},
                    BadRuntimeDir{"other_owner", OtherOwner},
                    BadRuntimeDir{"shared_subdirectory", SharedSubdirectory}),
    [](const testing::TestParamInfo<BadRuntimeDir>& info) { return info.param.label; });

// The fallback directory is checked before it is trusted; one that fails is not used.
struct FallbackState {
    const char* label;
    void (*prepare)(const QString& fallback, const QString& root);
    bool usable;
};

// Creates nothing, yet the state is listed as usable with mode 0700: openLockDirectoryIn has to
// create the directory itself.
void Absent(const QString&, const QString&) {}
void Private(const QString& fallback, const QString&) {
    EXPECT_EQ(mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
}
// Needs chmod, because mkdir's mode is cut by the umask: 0770 under 022 would become 0750.
void OpenToOthers(const QString& fallback, const QString& root) {
    Private(fallback, root);
    EXPECT_EQ(chmod(QFile::encodeName(fallback).constData(), 0770), 0);
}
// The mode stays 0700, so the owner alone decides this case.
void Foreign(const QString& fallback, const QString& root) {
    Private(fallback, root);
    EXPECT_EQ(chown(QFile::encodeName(fallback).constData(), OtherUser, OtherUser), 0);
}
// The target would pass on its own; only the link in the fallback's place makes it unusable.
void SymlinkToPrivate(const QString& fallback, const QString& root) {
    Private(root + "/target", root);
    EXPECT_EQ(symlink(QFile::encodeName(root + "/target").constData(),
                      QFile::encodeName(fallback).constData()),
              0);
}
void PlainFile(const QString& fallback, const QString&) {
    QFile file(fallback);
    file.open(QIODevice::WriteOnly);
}

void PrintTo(const FallbackState& value, std::ostream* out) {
    *out << value.label;
}

class FallbackDirectoryTest : public GuardProbeTest,
                              public testing::WithParamInterface<FallbackState> {};

TEST_P(FallbackDirectoryTest, IsUsedOnlyWhenPrivateToTheUser) {
    if (geteuid() != 0 && std::string(GetParam().label) == "foreign") {
        GTEST_SKIP() << "needs root to give a directory away";
    }
    const QString fallback = root_ + "/fallback";
    GetParam().prepare(fallback, root_);
    const auto directory = openLockDirectoryIn(nullptr, fallback.toStdString());
    ASSERT_EQ(directory.has_value(), GetParam().usable);
    if (directory) {
        EXPECT_EQ(directory->path, fallback.toStdString());
        EXPECT_EQ(permissionsOf(fallback), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(States, FallbackDirectoryTest,
                         testing::Values(FallbackState{"absent", Absent, true},
                                         FallbackState{"private", Private, true},
                                         FallbackState{"open_to_others", OpenToOthers, false},
                                         FallbackState{"foreign", Foreign, false},
                                         FallbackState{"symlink", SymlinkToPrivate, false},
                                         FallbackState{"plain_file", PlainFile, false}),
                         [](const testing::TestParamInfo<FallbackState>& info) {
                             return info.param.label;
                         });

TEST_F(GuardProbeTest, RuntimeDirOfTheUsersOwnIsPreferredToTheFallback) {
    const QString fallback = root_ + "/fallback";
    const auto directory =
        openLockDirectoryIn(runtimeDirectory().toUtf8().constData(), fallback.toStdString());
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->path, (runtimeDirectory() + "/virlok-updater").toStdString());
    // The fallback must not even be created when the runtime directory serves.
    EXPECT_FALSE(QFileInfo::exists(fallback));
}

// The guard lives as long as its object, not as long as the process.
TEST_F(GuardProbeTest, GuardInTheSameProcessIsReleasedWhenDestroyed) {
    // qgetenv returns an empty value both for an unset variable and for an empty one, so the two
    // are told apart here and restored as they were.
    const std::optional<QByteArray> previous =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
            ? std::optional<QByteArray>(qgetenv("XDG_RUNTIME_DIR"))
            : std::nullopt;
    qputenv("XDG_RUNTIME_DIR", runtimeDirectory().toUtf8());
    auto first = makeInstanceGuard();
    EXPECT_FALSE(first->isSecondInstance());
    // Asking again must not make the guard take its own lock for another instance's.
    EXPECT_FALSE(first->isSecondInstance());
    // Rules out a lock that belongs to the process as a whole, as fcntl record locks do: a second
    // guard in the same process would then be let in.
    EXPECT_TRUE(makeInstanceGuard()->isSecondInstance());
    first.reset();
    EXPECT_FALSE(makeInstanceGuard()->isSecondInstance());
    // The checks above are EXPECTs, which do not leave the test early, so a failed one still gets
    // here and later tests find the old environment.
    if (previous) {
        qputenv("XDG_RUNTIME_DIR", *previous);
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace virlok
