// The Windows adapters where they decide something: the single-instance guard's named
// semaphore and its name, the companion's end, where libraries are looked for, the process's
// immediate end, and the checks of an image file before it is read.

#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "platform/companion.h"
#include "platform/error.h"
#include "platform/instance_guard.h"
#include "platform/windows/executable_identity.h"
#include "platform/windows/unique_handle.h"
#include "support/image_file.h"
#include "windows/started_probe.h"

#include <gtest/gtest.h>

namespace virlok::test {
namespace {

// A second guard stands in for a second program, on a thread of its own as a program's would
// be: a guard the same thread could take twice would let a second window in.
bool admittedOnAnotherThread() {
    bool admitted = false;
    std::thread([&] { admitted = !makeInstanceGuard()->isSecondInstance(); }).join();
    return admitted;
}

// One test, since ctest runs tests side by side in processes of the same executable, whose
// guards share a name. A holder that is gone, as a program that was killed is gone, keeps
// nobody out, and a refused start leaves nothing behind that would.
TEST(WindowsInstanceGuardTest, OneHolderAtATimeUntilItIsGone) {
    auto first = makeInstanceGuard();
    ASSERT_FALSE(first->isSecondInstance());
    EXPECT_TRUE(first->InstanceName().endsWith(QStringLiteral(".exe")));
    EXPECT_FALSE(first->InstanceName().contains(u'\\'));

    EXPECT_FALSE(admittedOnAnotherThread()) << "a second holder was let in";
    EXPECT_TRUE(makeInstanceGuard()->isSecondInstance()) << "the holder's thread took it twice";
    EXPECT_FALSE(first->isSecondInstance()) << "the holder's answer changed";

    first.reset();
    EXPECT_TRUE(admittedOnAnotherThread());
}

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Another spelling of the program's path must not let a second instance in. The console twin
// beside the program is the same program; another program beside it is not.
TEST(WindowsGuardNameTest, EverySpellingOfTheProgramNamesOneGuard) {
    const QTemporaryDir temporary;
    const QString folder = temporary.filePath(QStringLiteral("Long Folder Name"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* file : {"Program File.exe", "Program File.com", "Other.exe"}) {
        QFile created(folder + '/' + QString::fromLatin1(file));
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    const QString program = folder + QStringLiteral("/Program File.exe");
    std::wstring shortName(MAX_PATH, L'\0');
    shortName.resize(GetShortPathNameW(nativePath(program).c_str(), shortName.data(), MAX_PATH));
    ASSERT_FALSE(shortName.empty());

    const QString name = guardNameOf(nativePath(program));
    EXPECT_FALSE(name.contains(u'\\')) << name.toStdString();
    const std::vector<std::wstring> spellings{
        nativePath(program.toUpper()),
        nativePath(program.toLower()),
        shortName,
        (folder + QStringLiteral("/./../Long Folder Name/Program File.exe")).toStdWString(),
        nativePath(folder + QStringLiteral("/Program File.com")),
    };
    for (const std::wstring& spelling : spellings) {
        EXPECT_EQ(guardNameOf(spelling), name) << QString::fromStdWString(spelling).toStdString();
    }
    EXPECT_NE(guardNameOf(nativePath(folder + QStringLiteral("/Other.exe"))), name);
}

// In a folder for the test's time.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder) {
        previous_.resize(GetCurrentDirectoryW(0, nullptr));
        previous_.resize(
            GetCurrentDirectoryW(static_cast<DWORD>(previous_.size()), previous_.data()));
        SetCurrentDirectoryW(folder.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryW(previous_.c_str()); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::wstring previous_;
};

// The companion is ended at start, and a taskkill.exe left in the current folder, as in a
// download folder the program is started from, runs in its stead: nothing is started by a
// bare name that the system would look for there first.
TEST(WindowsCompanionTest, EndedAtStartWhateverTheCurrentFolderHolds) {
    const QTemporaryDir temporary;
    const std::wstring folder = nativePath(temporary.path()) + L"\\";
    const std::wstring probe = besideThisTest(L"process_probe.exe");
    for (const wchar_t* copy : {L"Lumetra.exe", L"taskkill.exe"}) {
        ASSERT_TRUE(CopyFileW(probe.c_str(), (folder + copy).c_str(), FALSE));
    }
    const Started companion(folder + L"Lumetra.exe", L"idle");
    ASSERT_TRUE(companion.running());

    const CurrentFolder inside(folder);
    terminateCompanion();
    EXPECT_TRUE(companion.ended(EndPatienceMs)) << "the companion is still running";
}

// Once the search is restricted, a library left in the current folder (a download folder the
// program is started from) or in a folder on PATH is not taken for one asked for by its bare
// name; one beside the program and the system's still are. The same program unrestricted finds
// the planted ones, which shows that they were there to be found.
TEST(WindowsLibrarySearchTest, OnlyTheSystemsAndTheProgramsFoldersAreSearched) {
    const QTemporaryDir temporary;
    const std::wstring folder = nativePath(temporary.path()) + L"\\";
    const std::wstring onPath = folder + L"on path";
    ASSERT_TRUE(CreateDirectoryW(onPath.c_str(), nullptr));
    const std::wstring marker = besideThisTest(L"detach_marker.dll");
    ASSERT_TRUE(CopyFileW(marker.c_str(), (folder + L"planted_here.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(marker.c_str(), (onPath + L"\\planted_on_path.dll").c_str(), FALSE));

    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (onPath + L";" + path).c_str()));
    const CurrentFolder inside(folder);
    struct Case {
        const wchar_t* mode;
        const wchar_t* library;
        DWORD found;
    };
    for (const Case& c :
         {Case{L"load", L"planted_here.dll", 0}, Case{L"load", L"planted_on_path.dll", 0},
          Case{L"restricted-load", L"planted_here.dll", 1},
          Case{L"restricted-load", L"planted_on_path.dll", 1},
          Case{L"restricted-load", L"detach_marker.dll", 0},
          Case{L"restricted-load", L"version.dll", 0}}) {
        const std::wstring arguments = std::wstring(c.mode) + L" " + c.library;
        const Started probe(besideThisTest(L"process_probe.exe"), arguments);
        ASSERT_TRUE(probe.ended(EndPatienceMs)) << QString::fromStdWString(arguments).toStdString();
        EXPECT_EQ(probe.exitCode(), c.found) << QString::fromStdWString(arguments).toStdString();
    }
    SetEnvironmentVariableW(L"PATH", path.c_str());
}

// The immediate end runs no library's detach code, which ExitProcess (std::_Exit under mingw)
// runs while another thread may still be inside that library. exit() shows that the library
// does tell when it runs.
TEST(WindowsProcessEndTest, RunsNoLibrarysDetachCode) {
    const QTemporaryDir temporary;
    struct Case {
        const wchar_t* how;
        DWORD code;
        bool detaches;
    };
    for (const Case& c : {Case{L"exit", 3, true}, Case{L"end", 7, false}}) {
        const std::wstring outputPath =
            nativePath(temporary.filePath(QString::fromWCharArray(c.how)));
        std::string printed;
        {
            SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
            const UniqueHandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(output) << GetLastError();
            const Started probe(besideThisTest(L"process_probe.exe"),
                                std::wstring(c.how) + L" " + std::to_wstring(c.code), output.get());
            ASSERT_TRUE(probe.ended(EndPatienceMs));
            EXPECT_EQ(probe.exitCode(), c.code);
        }
        std::ifstream file(std::filesystem::path(outputPath), std::ios::binary);
        printed.assign(std::istreambuf_iterator<char>(file), {});
        EXPECT_EQ(printed.find("detached") != std::string::npos, c.detaches)
            << QString::fromWCharArray(c.how).toStdString() << ": " << printed;
    }
}

class WindowsImageFileTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    static std::string refusal(const std::string& path, std::size_t size) {
        try {
            readImageFile(path, size);
        } catch (const VirlokError& error) {
            return error.what();
        }
        return {};
    }

private:
    QTemporaryDir dir_;
};

TEST_F(WindowsImageFileTest, RefusesWhatIsNoImageOfTheRightSize) {
    const std::vector<std::uint8_t> bytes(16, 0x5A);
    writeBytes(path("image.bin"), bytes);
    std::filesystem::create_directory(path("folder"));

    struct Case {
        std::string path;
        std::size_t size;
        const char* says;
    };
    for (const Case& c :
         {Case{path("missing.bin"), 16, "не найден"}, Case{path("folder"), 16, "каталог"},
          Case{path("image.bin"), 17, "должен иметь ровно"}, Case{"NUL", 16, "обычным файлом"}}) {
        EXPECT_NE(refusal(c.path, c.size).find(c.says), std::string::npos)
            << c.path << ": " << refusal(c.path, c.size);
    }
    EXPECT_EQ(readImageFile(path("image.bin"), bytes.size()), bytes);
}

TEST_F(WindowsImageFileTest, AFileBeingWrittenIsBusy) {
    writeBytes(path("image.bin"), std::vector<std::uint8_t>(16));
    const std::wstring name = QString::fromStdString(path("image.bin")).toStdWString();
    const UniqueHandle writer(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_NE(refusal(path("image.bin"), 16).find("занят другой программой"), std::string::npos)
        << refusal(path("image.bin"), 16);
}

}  // namespace
}  // namespace virlok::test
