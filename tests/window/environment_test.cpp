// The real program started in poor environments: without $XDG_RUNTIME_DIR, with a runtime
// directory it may not use, without pkill on the PATH, without a udev monitor, and all of that
// at once. Each time it has to come up, stay up until told to go, and say nothing alarming.
// The program has no command line: it is started, given a moment once its window is shown and
// ended with SIGTERM.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_environment.h"

namespace virlok {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The moment it is given once its window is shown: long enough for the device scan that follows,
// and for anything it would say about it, also in a sanitizer build.
constexpr auto StayUpTime = 1500ms;
// Far beyond what a loaded machine stretches the start or the end to: only a hang runs into
// either.
constexpr auto LongestStart = 60s;
constexpr auto LongestEnd = 60s;
constexpr uid_t Nobody = 65534;

struct Outcome {
    // Its window was shown, and the udev monitor asked for where that was looked for.
    bool cameUp = false;
    bool stayedUp = false;
    bool ended = false;
    // Standard output and error together.
    std::string output;
};

std::string contentOf(const fs::path& file) {
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The image line follows the window's first paint and the companion's end; the device scan, and
// with it the udev monitor, comes after it.
bool cameUp(const fs::path& outputFile, const std::optional<fs::path>& monitorMark) {
    return contentOf(outputFile).find("SHA-256 ") != std::string::npos &&
           (!monitorMark || fs::exists(*monitorMark));
}

// Starts the program and waits until it is up (cameUp), gives it StayUpTime, then SIGTERM.
Outcome runForAMoment(const fs::path& executable, const test::EnvironmentChanges& changes,
                      const fs::path& outputFile, const std::optional<fs::path>& monitorMark) {
    std::vector<std::string> environment = test::childEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome run;
    if (spawned != 0) {
        run.output = "posix_spawn failed: " + std::to_string(spawned);
        return run;
    }

    int status = 0;
    bool endedEarly = false;
    const auto startDeadline = std::chrono::steady_clock::now() + LongestStart;
    while (!(run.cameUp = cameUp(outputFile, monitorMark)) &&
           std::chrono::steady_clock::now() < startDeadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            endedEarly = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (!endedEarly) {
        std::this_thread::sleep_for(StayUpTime);
        run.stayedUp = waitpid(pid, &status, WNOHANG) == 0;
    }
    if (run.stayedUp) {
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + LongestEnd;
        while (!run.ended && std::chrono::steady_clock::now() < deadline) {
            run.ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(10ms);
        }
        if (!run.ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    run.output = contentOf(outputFile);
    return run;
}

// Qt tells when it does without the runtime directory for its own files; the program does not
// use Qt's, so these say nothing about the program.
bool isQtRuntimeDirNotice(const std::string& line) {
    return line.rfind("QStandardPaths: ", 0) == 0;
}

// The message list's own lines go to standard error too, after their time stamp; they are what
// the window shows, not an alarm.
bool isMessageListLine(const std::string& line) {
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    return std::regex_search(line, stamped);
}

std::string withoutQtNotices(const std::string& output) {
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!isQtRuntimeDirNotice(line) && !isMessageListLine(line)) {
            kept += line + "\n";
        }
    }
    return kept;
}

struct Scratch {
    fs::path root;
    fs::path runtimeDir() const { return root / "run"; }
    fs::path unusableRuntimeDir() const { return root / "locked"; }
    fs::path emptyBin() const { return root / "empty-bin"; }
    fs::path udevMark() const { return root / "udev-monitor-refused"; }
};

struct BadEnvironment {
    const char* name;
    test::EnvironmentChanges (*make)(const Scratch& scratch);
    bool withoutUdevMonitor;
};

void PrintTo(const BadEnvironment& value, std::ostream* out) {
    *out << value.name;
}

test::EnvironmentChanges ownRuntimeDir(const Scratch& scratch) {
    return {{"XDG_RUNTIME_DIR", scratch.runtimeDir().string()}};
}
test::EnvironmentChanges noRuntimeDir(const Scratch&) {
    return {{"XDG_RUNTIME_DIR", std::nullopt}};
}
// Read-only, and for root, who may write anyway, another user's.
test::EnvironmentChanges unusableRuntimeDir(const Scratch& scratch) {
    const fs::path dir = scratch.unusableRuntimeDir();
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() == 0) {
        EXPECT_EQ(chown(dir.c_str(), Nobody, Nobody), 0);
    }
    return {{"XDG_RUNTIME_DIR", dir.string()}};
}
test::EnvironmentChanges noPkill(const Scratch& scratch) {
    fs::create_directory(scratch.emptyBin());
    return {{"XDG_RUNTIME_DIR", scratch.runtimeDir().string()},
            {"PATH", scratch.emptyBin().string()}};
}
test::EnvironmentChanges noUdevMonitor(const Scratch& scratch) {
    return {{"XDG_RUNTIME_DIR", scratch.runtimeDir().string()},
            {"LD_PRELOAD", VIRLOK_NO_UDEV_MONITOR},
            {"VIRLOK_UDEV_REFUSED_MARK", scratch.udevMark().string()}};
}
test::EnvironmentChanges everythingAtOnce(const Scratch& scratch) {
    fs::create_directory(scratch.emptyBin());
    return {{"XDG_RUNTIME_DIR", std::nullopt},
            {"PATH", scratch.emptyBin().string()},
            {"LD_PRELOAD", VIRLOK_NO_UDEV_MONITOR},
            {"VIRLOK_UDEV_REFUSED_MARK", scratch.udevMark().string()}};
}

// Each run starts a copy of the program of its own: the instance guard goes by the
// executable's path, and in the shared fallback directory of /tmp two runs of one executable
// would refuse each other.
class EnvironmentTest : public testing::TestWithParam<BadEnvironment> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "virlok-environment-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_.root = pattern;
        fs::create_directory(scratch_.runtimeDir());
        fs::permissions(scratch_.runtimeDir(), fs::perms::owner_all);
        copyName_ = "virlok-updater-" + scratch_.root.filename().string().substr(19);
        executable_ = scratch_.root / copyName_;
        fs::copy_file(VIRLOK_UPDATER, executable_);
    }

    void TearDown() override {
        fs::remove_all(scratch_.root);
        const fs::path fallback = "/tmp/virlok-updater-" + std::to_string(geteuid());
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fallback, ignored)) {
            if (entry.path().filename().string().rfind(copyName_ + "-", 0) == 0) {
                fs::remove(entry.path(), ignored);
            }
        }
    }

    Scratch scratch_;
    std::string copyName_;
    fs::path executable_;
};

TEST_P(EnvironmentTest, ProgramComesUpAndSaysNothingAlarming) {
    test::EnvironmentChanges changes = GetParam().make(scratch_);
    changes.emplace_back("QT_QPA_PLATFORM", "offscreen");
    const std::optional<fs::path> monitorMark =
        GetParam().withoutUdevMonitor ? std::optional(scratch_.udevMark()) : std::nullopt;
    const Outcome run = runForAMoment(executable_, changes, scratch_.root / "output", monitorMark);

    EXPECT_TRUE(run.cameUp) << "no window, or no udev monitor asked for, within a minute:\n"
                            << run.output;
    EXPECT_TRUE(run.stayedUp) << "it ended by itself:\n" << run.output;
    EXPECT_TRUE(run.ended) << "SIGTERM did not end it";
    EXPECT_EQ(withoutQtNotices(run.output), "");
    if (GetParam().withoutUdevMonitor) {
        EXPECT_TRUE(fs::exists(scratch_.udevMark())) << "the program never asked for a monitor";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, EnvironmentTest,
    testing::Values(BadEnvironment{"usual", ownRuntimeDir, false},
                    BadEnvironment{"no_runtime_dir", noRuntimeDir, false},
                    BadEnvironment{"unusable_runtime_dir", unusableRuntimeDir, false},
                    BadEnvironment{"no_pkill", noPkill, false},
                    BadEnvironment{"no_udev_monitor", noUdevMonitor, true},
                    BadEnvironment{"everything_at_once", everythingAtOnce, true}),
    [](const testing::TestParamInfo<BadEnvironment>& info) { return info.param.name; });

}  // namespace
}  // namespace virlok
