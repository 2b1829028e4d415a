#include "cli/serial_choice.h"

#include <algorithm>
#include <cctype>

namespace virlok::cli {

namespace {

bool sameSerial(const std::string& asked, const std::string& read) {
    return std::equal(asked.begin(), asked.end(), read.begin(), read.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool SerialChoice::takes(const std::optional<std::string>& serial) {
    if (!picking()) {
        return true;
    }
    if (!serial) {
        return false;
    }
    for (std::size_t index = 0; index < serials_.size(); ++index) {
        if (sameSerial(serials_[index], *serial)) {
            seen_[index] = true;
            return true;
        }
    }
    return false;
}

std::optional<ExitCode> SerialChoice::tellMissing(std::ostream& err) const {
    for (std::size_t index = 0; index < serials_.size(); ++index) {
        if (!seen_[index]) {
            err << "Вирлок-18 с серийным номером " << serials_[index] << " не подключён\n";
        }
    }
    if (picking() && std::none_of(seen_.begin(), seen_.end(), [](bool seen) { return seen; })) {
        return ExitCode::NoDevice;
    }
    return std::nullopt;
}

}  // namespace virlok::cli
