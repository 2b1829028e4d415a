#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/status_monitor.h"
#include "engine/update_image.h"

namespace virlok {

// What an image older than the device's firmware comes to where nobody is there to be asked:
// it is refused, or it is written as the user said beforehand.
enum class OlderImage { Refuse, GoOn };

// What a device whose valid firmware is the image's version already comes to: passed over as
// up to date, or written again as the user asked (`--reinstall`).
enum class SameVersion { Skip, Write };

enum class VersionOrder { Older, Same, Newer, Unordered };

// How the version `image` stands to `device`. Each is a letter and numbers between dots
// ("I1.09"), and the numbers are compared one by one after the letter: I1.10 is newer than
// I1.9, I1.09 the same as I1.9. Versions of different forms (another letter, another count of
// numbers, anything else) are not ordered. The blanks and U+0000 that pad the device's five
// characters are no part of its version.
VersionOrder compareVersions(std::string_view image, std::string_view device);

// Why `image` may not go to the device as `reading` found it unless the user asks for it: its
// signed version is older than the valid firmware the device reports, or cannot be compared
// with it. nullopt: it may go, as it is the same or newer, carries no signed version, or the
// device's firmware is not valid or its version was not read (a device to repair takes any
// image it may be given).
std::optional<std::string> olderImageReason(const UpdateImage& image, const PollReading& reading);

// Whether the device as `reading` found it has the image already: its firmware is valid and
// its version the same as the image's signed one. An image without a version (the program's
// own, the placeholder, one let through unsigned) is up to date on no device: nothing says
// which version it is.
bool upToDate(const UpdateImage& image, const PollReading& reading);

}  // namespace virlok
