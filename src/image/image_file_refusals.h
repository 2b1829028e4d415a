#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace virlok::image_file {

// The refusals of an image file in the program's own words, whatever the system or its
// locale; each reader maps its system's errors onto them.

enum class Problem { NotFound, NoPermission, Directory, MediumGone, Busy, Other };
enum class Step { Open, Read };

// Throws VirlokError naming the file and what is wrong with it; `detail` is the system's own
// text of the failure, where there is one.
[[noreturn]] void refuse(const std::string& path, const std::string& why,
                         const std::string& detail = {});
[[noreturn]] void refuse(const std::string& path, Problem problem, Step step,
                         const std::string& detail);

// The kind of a file that is not a regular one, e.g. "каталог", for notRegular().
std::string notRegular(const std::string& kind);
[[noreturn]] void refuseSize(const std::string& path, std::uint64_t size, std::size_t expected);
[[noreturn]] void refuseChanged(const std::string& path);

}  // namespace virlok::image_file
