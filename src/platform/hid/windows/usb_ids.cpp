/*
 * Finds vendor and product numbers in device names and splits the string blocks that such names
 * are stored in. usbIdsIn cuts a name at its separators and offers each part to idPart, which
 * accepts or refuses it as a whole.
 */
#include "platform/hid/windows/usb_ids.h"

namespace virlok {

namespace {

constexpr std::size_t IdDigits = 4;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'&' || c == L'#';
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

std::optional<std::uint16_t> hexDigit(wchar_t c) {
    c = upper(c);
    if (c >= L'0' && c <= L'9') {
        return static_cast<std::uint16_t>(c - L'0');
    }
    if (c >= L'A' && c <= L'F') {
        return static_cast<std::uint16_t>(c - L'A' + 10);
    }
    return std::nullopt;
}

// A whole part between separators that is `prefix` and exactly four hex digits.
std::optional<std::uint16_t> idPart(std::wstring_view part, std::wstring_view prefix) {
    // The exact length keeps longer or shorter numbers out, and makes the indexing and substr
    // below stay within the part.
    if (part.size() != prefix.size() + IdDigits) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the name's side is raised to upper case, so `prefix` must be given in upper case.
        if (upper(part[i]) != prefix[i]) {
            return std::nullopt;
        }
    }
    std::uint16_t value = 0;
    for (const wchar_t c : part.substr(prefix.size())) {
        const std::optional<std::uint16_t> digit = hexDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        // FF4D builds up as 15, 255, 4084, 65357; four digits cannot overflow 16 bits.
        value = static_cast<std::uint16_t>(value * 16 + *digit);
    }
    return value;
}

}  // namespace

std::optional<UsbIds> usbIdsIn(std::wstring_view name) {
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> product;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        const std::wstring_view part = name.substr(start, end - start);
        // The first match is kept, so later parts of the same form change nothing.
        if (!vendor) {
            vendor = idPart(part, L"VID_");
        }
        if (!product) {
            product = idPart(part, L"PID_");
        }
        // Steps over the separator; after the last part this is size() + 1, which ends the loop.
        start = end + 1;
    }
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbIds{*vendor, *product};
}

std::vector<std::wstring> multiStringEntries(std::wstring_view block) {
    std::vector<std::wstring> entries;
    while (!block.empty() && block.front() != L'\0') {
        const std::size_t end = block.find(L'\0');
        entries.emplace_back(block.substr(0, end));
        // The last entry has no terminator. Going on would be endless: npos + 1 wraps to 0, so
        // nothing would be removed from the block.
        if (end == std::wstring_view::npos) {
            break;
        }
        block.remove_prefix(end + 1);
    }
    return entries;
}

}  // namespace virlok
