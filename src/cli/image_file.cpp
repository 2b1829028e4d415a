/*
 * Reads a firmware image from a file into memory in one go and hands it on only at its exact size.
 */
#include "cli/image_file.h"

#include <fstream>
#include <iterator>

#include "platform/error.h"
#include "update/image_block.h"

namespace virlok::cli {

std::vector<std::uint8_t> readImageFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw VirlokError("Не удаётся прочитать образ прошивки " + path);
    }
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw VirlokError("Не удаётся прочитать образ прошивки " + path);
    }
    // A longer file is refused just like a shorter one, an empty one included; nothing is cut or
    // padded to fit. The message gives both sizes.
    if (image.size() != static_cast<std::size_t>(ImageSize)) {
        throw VirlokError("Образ прошивки " + path + " занимает " + std::to_string(image.size()) +
                          " байт, а должен " + std::to_string(ImageSize));
    }
    return image;
}

}  // namespace virlok::cli
