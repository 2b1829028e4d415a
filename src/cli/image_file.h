#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virlok::cli {

// The firmware image in a file, whole. Throws VirlokError naming the path when it cannot be
// read or is not exactly the image window's size.
std::vector<std::uint8_t> readImageFile(const std::string& path);

}  // namespace virlok::cli
