// The command line's console on Windows: answers typed into a console, whatever its code page,
// and from a pipe; a closing console that waits until the command has finished.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <istream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/windows/console_events.h"
#include "platform/windows/unique_handle.h"
#include "windows/started_probe.h"

#include <gtest/gtest.h>

namespace virlok::test {
namespace {

// Each unit pressed and released on a keyboard; CR is Enter.
std::vector<INPUT_RECORD> keyPresses(const std::wstring& text) {
    std::vector<INPUT_RECORD> records;
    for (const wchar_t unit : text) {
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = unit == L'\r' ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = unit;
            records.push_back(record);
        }
    }
    return records;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// The console of a program started without a window, shared as the command line shares its
// parent's. Wine sets such a console up in the new program itself, a moment after it starts.
class SharedConsole {
public:
    SharedConsole() : holder_(besideThisTest(L"process_probe.exe"), L"idle") {
        FreeConsole();
        for (DWORD waited = 0; holder_.running() && waited < EndPatienceMs; waited += PauseMs) {
            if (AttachConsole(holder_.id())) {
                attached_ = true;
                return;
            }
            Sleep(PauseMs);
        }
    }
    ~SharedConsole() { FreeConsole(); }
    SharedConsole(const SharedConsole&) = delete;
    SharedConsole& operator=(const SharedConsole&) = delete;

    bool attached() const { return attached_; }

private:
    static constexpr DWORD PauseMs = 10;
    Started holder_;
    bool attached_ = false;
};

// A console as standard input, as the command line takes its parent's, in the code page of a
// Russian Windows, where "д" is a byte that is no UTF-8. The answers are typed before they are
// read, and come in the order typed.
TEST(ConsoleInputTest, TypedAnswersArriveInUtf8) {
    const SharedConsole console;
    ASSERT_TRUE(console.attached());
    SetConsoleCP(866);
    ASSERT_NE(std::freopen("CONIN$", "r", stdin), nullptr);
    const UniqueHandle keyboard(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(keyboard);

    struct Case {
        std::wstring typed;
        std::string read;
    };
    const std::vector<Case> cases{
        {L"д", "д"},
        {L"Да", "Да"},
        {L"yes", "yes"},
        // A character beyond the first plane, whose two halves the console hands over in two
        // reads when the line is long.
        {std::wstring(255, L'ж') + L"\U0001F600", repeated("ж", 255) + "\U0001F600"},
    };
    std::wstring keys;
    for (const Case& c : cases) {
        keys += c.typed + L"\r";
    }
    // Ctrl-Z and Enter end the input.
    keys += L"\x1a\r";
    const std::vector<INPUT_RECORD> presses = keyPresses(keys);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(keyboard.get(), presses.data(),
                                   static_cast<DWORD>(presses.size()), &written));

    std::istream& in = standardInput();
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, c.read);
    }
    std::string line;
    EXPECT_FALSE(std::getline(in, line)) << line;
}

// A script's answer through a pipe is read as the bytes it wrote.
TEST(ConsoleInputTest, APipesBytesComeAsTheyAre) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    {
        const UniqueHandle writer(writeEnd);
        const std::string answers = "д\r\nyes\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer.get(), answers.data(), static_cast<DWORD>(answers.size()),
                              &written, nullptr));
    }
    // The C runtime owns the read end from here, in text mode, as it opens standard input.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_TEXT);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(_dup2(descriptor, _fileno(stdin)), 0);
    _close(descriptor);

    std::istream& in = standardInput();
    for (const char* answer : {"д", "yes"}) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, answer);
    }
}

// The system ends the process as soon as the handler of a closed console returns: it returns
// once the command has finished, so that the update stops between two blocks and its summary
// is written, not before.
TEST(ConsoleEventsTest, AClosedConsoleWaitsUntilTheCommandHasFinished) {
    catchStopSignals();
    std::atomic<bool> finished{false};
    bool returnedAfterFinish = false;
    std::thread closing([&] {
        onConsoleEvent(CTRL_CLOSE_EVENT);
        returnedAfterFinish = finished.load();
    });
    while (!stopRequested()) {
        std::this_thread::yield();
    }
    // Time enough for a handler that does not wait to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished.store(true);
    commandFinished();
    closing.join();
    EXPECT_TRUE(returnedAfterFinish) << "the handler returned before the command had finished";
}

}  // namespace
}  // namespace virlok::test
