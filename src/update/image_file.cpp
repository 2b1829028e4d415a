/*
 * Loads a firmware image and returns it only if it is a regular file of the expected size that did
 * not change while being read. The path is opened once and each later check uses that descriptor,
 * so type, size and contents belong to one file even if the path is replaced meanwhile. A failed
 * step ends in a VirlokError that names the file.
 */
#include "update/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/plural.h"
#include "platform/unique_fd.h"

namespace virlok {

namespace {

// The reason follows the path after a space, so it is worded as the rest of that sentence.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw VirlokError("Файл образа прошивки " + path + " " + why);
}

// What a file that is not a regular one is, for the line that refuses it.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "каталог";
    }
    if (S_ISFIFO(mode)) {
        return "именованный канал (FIFO)";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "файл устройства";
    }
    if (S_ISSOCK(mode)) {
        return "сокет";
    }
    return "не обычный файл";
}

// A rewrite of equal length leaves the size alone but moves the modification time; the nanoseconds
// catch one within the same second.
bool sameFile(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Reads until `length` bytes are in or the file ends; returns how many came.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t length, const std::string& path) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, data + done, length - done);
        // A signal arrived before any data did, so the same read is simply repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            refuse(path, std::string("не читается: ") + std::strerror(errno));
        }
        // End of file: the short count tells the caller.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t size) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // could refuse it.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        refuse(path, std::string("не открывается для чтения: ") + std::strerror(errno));
    }
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) {
        refuse(path, std::string("не читается: ") + std::strerror(errno));
    }
    if (!S_ISREG(before.st_mode)) {
        refuse(path,
               "— " + kindOf(before.st_mode) + ", а образ прошивки должен быть обычным файлом");
    }
    // Checked before the buffer is allocated, so a file of the wrong size is refused without
    // reading it.
    if (static_cast<std::uint64_t>(before.st_size) != size) {
        refuse(path, "имеет " + bytesCount(static_cast<std::uint64_t>(before.st_size)) +
                         ", а образ прошивки должен иметь ровно " + bytesCount(size));
    }
    // One byte more than asked for tells a file that grew while it was read.
    std::vector<std::uint8_t> bytes(size + 1);
    const std::size_t got = readUpTo(file.get(), bytes.data(), bytes.size(), path);
    struct stat after {};
    // With a size of 1000, a file that grew gives 1001 bytes and one cut to 990 gives 990; both
    // differ from 1000. The second fstat covers changes that keep the length.
    if (got != size || ::fstat(file.get(), &after) != 0 || !sameFile(before, after)) {
        refuse(path, "изменился, пока его читали; повторите, когда запись в него закончится");
    }
    // Drops the spare byte, which was never filled.
    bytes.resize(size);
    return bytes;
}

}  // namespace virlok
