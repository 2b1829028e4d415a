// A state directory or history file that is not the user's alone, as another user could have
// left or made it: none is used. It is said once, naming its path, the update goes on to its
// end without a record, and whatever a symlink points to is left as it was.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "engine/update_history.h"
#include "engine/update_outcome.h"
#include "image/firmware_image.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "support/outcome_print.h"
#include "support/quiet_command_line.h"

namespace virlok::test {
namespace {

namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// $XDG_STATE_HOME for the test's time.
class StateHome {
public:
    explicit StateHome(const fs::path& home) : previous_(qgetenv("XDG_STATE_HOME")) {
        had_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(QString::fromStdString(home.string())));
    }
    ~StateHome() {
        if (had_) {
            qputenv("XDG_STATE_HOME", previous_);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    QByteArray previous_;
    bool had_ = false;
};

void makeDirectory(const fs::path& directory, mode_t mode) {
    ASSERT_EQ(::mkdir(directory.c_str(), mode), 0) << directory;
    // Whatever the umask left of it.
    ASSERT_EQ(::chmod(directory.c_str(), mode), 0) << directory;
}

void giveToNobody(const fs::path& path) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
}

// A history file with one record in it: what a symlink's target or a refused file holds.
void writeOneRecord(const fs::path& file) {
    UpdateRecord record = recordFor({.bytes = FirmwareImage(), .placeholder = true}, "window");
    record.device = "sim:0";
    ASSERT_TRUE(UpdateHistory(file).add(record).id) << file;
}

std::size_t recordsIn(const fs::path& file) {
    return UpdateHistory(file).read({}).size();
}

TEST(HistoryPlantedFiles, AStateDirectoryOrFileNotTheUsersAloneIsNotUsed) {
    struct Case {
        const char* name;
        // Another user's to own: only root can make that.
        bool needsRoot;
        // Lays out `directory` (the program's state directory) and what is in it; `elsewhere`
        // is a directory of the test's, for a symlink to point into.
        std::function<void(const fs::path& directory, const fs::path& elsewhere)> plant;
        // What the notice names: the directory or the file.
        bool namesFile;
        const char* why;
        // Holds the symlink's target what it held before?
        std::function<void(const fs::path& elsewhere)> untouched;
    };
    const auto nothingIn = [](const fs::path& elsewhere) {
        EXPECT_TRUE(fs::is_empty(elsewhere)) << elsewhere;
    };
    const auto oneRecordIn = [](const fs::path& elsewhere) {
        EXPECT_EQ(recordsIn(elsewhere / "history.sqlite"), 1u);
    };
    const Case cases[] = {
        {"symlinked directory", false,
         [](const fs::path& directory, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, directory);
         },
         false, "это символическая ссылка", nothingIn},
        {"directory of another user", true,
         [](const fs::path& directory, const fs::path&) {
             makeDirectory(directory, 0700);
             giveToNobody(directory);
         },
         false, "принадлежит другому пользователю", nothingIn},
        {"directory writable by others", false,
         [](const fs::path& directory, const fs::path&) { makeDirectory(directory, 0777); }, false,
         "доступен для записи другим пользователям", nothingIn},
        {"directory writable by its group", false,
         [](const fs::path& directory, const fs::path&) { makeDirectory(directory, 0770); }, false,
         "доступен для записи другим пользователям", nothingIn},
        {"symlinked file", false,
         [](const fs::path& directory, const fs::path& elsewhere) {
             makeDirectory(directory, 0700);
             writeOneRecord(elsewhere / "history.sqlite");
             fs::create_symlink(elsewhere / "history.sqlite", directory / "history.sqlite");
         },
         true, "это символическая ссылка", oneRecordIn},
        {"file of another user", true,
         [](const fs::path& directory, const fs::path&) {
             makeDirectory(directory, 0700);
             writeOneRecord(directory / "history.sqlite");
             giveToNobody(directory / "history.sqlite");
         },
         true, "принадлежит другому пользователю", nothingIn},
        {"file writable by others", false,
         [](const fs::path& directory, const fs::path&) {
             makeDirectory(directory, 0700);
             writeOneRecord(directory / "history.sqlite");
             fs::permissions(directory / "history.sqlite", fs::perms::owner_read |
                                                               fs::perms::owner_write |
                                                               fs::perms::others_write);
         },
         true, "доступен для записи другим пользователям", nothingIn},
        {"directory in the file's place", false,
         [](const fs::path& directory, const fs::path&) {
             makeDirectory(directory, 0700);
             makeDirectory(directory / "history.sqlite", 0700);
         },
         true, "это не обычный файл", nothingIn},
    };

    const QTemporaryDir scratch;
    SimHidBus bus;
    int plugged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name
                      << ": only root can give a file to another user\n";
            continue;
        }
        const fs::path home = fs::path(scratch.path().toStdString()) / c.name;
        const fs::path elsewhere = home / "elsewhere";
        fs::create_directories(elsewhere);
        const fs::path directory = home / "virlok-updater";
        const fs::path file = directory / "history.sqlite";
        c.plant(directory, elsewhere);
        const StateHome state(home);

        auto device = std::make_shared<VirlokDevice>();
        device->setParamByte(FirmwareMarkerAddress, MarkerValid);
        bus.plug(device);
        const std::string node = "sim:" + std::to_string(++plugged);
        QuietCommandLine cli([&bus] { return bus.makeBackend(); }, UpdateHistory::forUser());
        EXPECT_EQ(cli.run({"update", "--yes", "--device", node}), ExitCode::Success)
            << cli.printed();
        EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);

        const std::string named = (c.namesFile ? file : directory).string();
        EXPECT_EQ(occurrences(cli.err(), "Запись в историю обновлений не сохранена"), 1u)
            << cli.err();
        EXPECT_EQ(occurrences(cli.err(), named + " не используется: "), 1u) << cli.err();
        EXPECT_EQ(occurrences(cli.err(), c.why), 1u) << cli.err();
        c.untouched(elsewhere);

        // Nor is it read: `history` says why, naming the path.
        cli.forget();
        EXPECT_EQ(cli.run({"history"}), ExitCode::OtherFailure);
        EXPECT_NE(cli.err().find(named + " не используется: "), std::string::npos) << cli.err();
        EXPECT_NE(cli.err().find(c.why), std::string::npos) << cli.err();
    }
}

// Only the program's own directory and file are judged: a home reached through a symlink, as a
// home on another disk often is, keeps its history.
TEST(HistoryPlantedFiles, AStateHomeReachedThroughASymlinkIsUsed) {
    const QTemporaryDir scratch;
    const fs::path real = fs::path(scratch.path().toStdString()) / "real";
    fs::create_directory(real);
    const fs::path linked = fs::path(scratch.path().toStdString()) / "linked";
    fs::create_directory_symlink(real, linked);
    const StateHome state(linked);

    SimHidBus bus;
    auto device = std::make_shared<VirlokDevice>();
    bus.plug(device);
    QuietCommandLine cli([&bus] { return bus.makeBackend(); }, UpdateHistory::forUser());
    EXPECT_EQ(cli.run({"update", "--yes"}), ExitCode::Success) << cli.printed();
    EXPECT_EQ(cli.err().find("не сохранена"), std::string::npos) << cli.err();
    EXPECT_EQ(recordsIn(real / "virlok-updater" / "history.sqlite"), 1u);
}

}  // namespace
}  // namespace virlok::test
