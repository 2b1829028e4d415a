#include "engine/firmware_version.h"

#include <QString>
#include <cctype>
#include <vector>

#include "protocol/commands.h"

namespace virlok {

namespace {

struct Version {
    char letter = 0;
    std::vector<unsigned long> numbers;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    return text;
}

// Nine digits at most to a number: more is no version this device reports.
std::optional<Version> parsed(std::string_view text) {
    text = trimmed(text);
    if (text.size() < 2 || std::isalpha(static_cast<unsigned char>(text.front())) == 0) {
        return std::nullopt;
    }
    Version version{.letter = text.front(), .numbers = {}};
    text.remove_prefix(1);
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view digits = text.substr(0, dot);
        if (digits.empty() || digits.size() > 9) {
            return std::nullopt;
        }
        unsigned long number = 0;
        for (const char c : digits) {
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
                return std::nullopt;
            }
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        version.numbers.push_back(number);
        if (dot == std::string_view::npos) {
            return version;
        }
        text.remove_prefix(dot + 1);
    }
}

// The device's characters are Latin-1.
std::string shown(std::string_view version) {
    const std::string_view text = trimmed(version);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

}  // namespace

VersionOrder compareVersions(std::string_view image, std::string_view device) {
    const std::optional<Version> ours = parsed(image);
    const std::optional<Version> theirs = parsed(device);
    if (!ours || !theirs || ours->letter != theirs->letter ||
        ours->numbers.size() != theirs->numbers.size()) {
        return VersionOrder::Unordered;
    }
    if (ours->numbers < theirs->numbers) {
        return VersionOrder::Older;
    }
    return ours->numbers == theirs->numbers ? VersionOrder::Same : VersionOrder::Newer;
}

std::optional<std::string> olderImageReason(const UpdateImage& image, const PollReading& reading) {
    if (!image.version || reading.marker != MarkerValid || !reading.version) {
        return std::nullopt;
    }
    const std::string device = shown(*reading.version);
    switch (compareVersions(*image.version, *reading.version)) {
        case VersionOrder::Older:
            return "образ прошивки " + image.path + " версии " + *image.version +
                   " старше прошивки устройства " + device;
        case VersionOrder::Unordered:
            return "версию образа прошивки " + image.path + " (" + *image.version +
                   ") не сравнить с версией прошивки устройства " + device;
        case VersionOrder::Same:
        case VersionOrder::Newer:
            break;
    }
    return std::nullopt;
}

bool upToDate(const UpdateImage& image, const PollReading& reading) {
    return image.version && reading.marker == MarkerValid && reading.version &&
           compareVersions(*image.version, *reading.version) == VersionOrder::Same;
}

}  // namespace virlok
