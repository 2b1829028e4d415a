#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virlok {

// Reads a firmware image file of exactly `size` bytes: only a regular file will do, checked
// before a byte is read, and one that changes while it is read is refused (readRegularFile,
// platform/regular_file.h). Throws VirlokError with a line that names the file and what is
// wrong with it, in the program's words whatever the system or its locale.
std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t size);

}  // namespace virlok
