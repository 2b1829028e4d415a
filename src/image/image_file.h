#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virlok {

// Reads a firmware image file of exactly `size` bytes. Only a regular file will do: it is
// opened without blocking (a FIFO without a writer would hang a plain open), and its kind and
// size are checked before a byte is read, so a device node or a huge file is never read whole.
// A file that changes while it is read is refused. Throws VirlokError with a line that names
// the file and what is wrong with it.
std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t size);

}  // namespace virlok
