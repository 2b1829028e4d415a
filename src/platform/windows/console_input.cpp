#include "platform/windows/console_input.h"

#include <algorithm>
#include <utility>

namespace virlok {

namespace {

// Enough for any answer; a longer line comes in several reads.
constexpr DWORD ReadUnits = 256;
constexpr wchar_t EndOfInput = L'\x1a';

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int units = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), units, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), units, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::wstring ConsoleInputBuffer::readConsole() {
    std::wstring text(ReadUnits, L'\0');
    DWORD read = 0;
    // Fails, or reads nothing, when Ctrl-C or Ctrl-Break cuts the line short.
    if (!ReadConsoleW(console_, text.data(), ReadUnits, &read, nullptr)) {
        read = 0;
    }
    text.resize(read);
    return text;
}

ConsoleInputBuffer::int_type ConsoleInputBuffer::underflow() {
    while (gptr() == egptr()) {
        if (ended_) {
            return traits_type::eof();
        }
        const std::wstring read = readConsole();
        ended_ = read.empty();
        std::wstring text = std::exchange(held_, {}) + read;
        if (const std::size_t end = text.find(EndOfInput); end != std::wstring::npos) {
            text.resize(end);
            ended_ = true;
        }
        if (!ended_ && !text.empty() && IS_HIGH_SURROGATE(text.back())) {
            held_ = text.back();
            text.pop_back();
        }
        // The console ends a line with CR LF.
        std::erase(text, L'\r');
        bytes_ = utf8(text);
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }
    return traits_type::to_int_type(*gptr());
}

}  // namespace virlok
