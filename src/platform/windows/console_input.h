#pragma once

#include <windows.h>

#include <streambuf>
#include <string>

namespace virlok {

// A console's input read as the console holds it, in UTF-16, and handed on in UTF-8. A byte
// read would come in the console's code page, in which a Russian answer is neither UTF-8 nor,
// often, there at all. Lines end with LF alone, as a pipe's do in text mode; Ctrl-Z ends the
// input, as the C runtime has it on a console.
class ConsoleInputBuffer final : public std::streambuf {
public:
    // `console` is a console input handle that stays open as long as this reads from it.
    explicit ConsoleInputBuffer(HANDLE console) : console_(console) {}

protected:
    int_type underflow() override;

private:
    // What the console gives next, in UTF-16; empty at the end of the input.
    std::wstring readConsole();

    HANDLE console_;
    // The first half of a surrogate pair whose second half is in the next read.
    std::wstring held_;
    std::string bytes_;
    bool ended_ = false;
};

}  // namespace virlok
