// The Windows adapters where they decide something: the single-instance guard's named
// semaphore, and the checks of an image file before it is read.

#include <windows.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "platform/error.h"
#include "platform/instance_guard.h"
#include "platform/windows/unique_handle.h"
#include "support/image_file.h"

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
