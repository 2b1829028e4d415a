#include "image/image_file.h"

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

std::string notRegular(const std::string& kind) {
    return "— " + kind + ", а образ прошивки должен быть обычным файлом";
}

enum class Step { Open, Read };

// The common failures in the program's own words, whatever the locale.
std::string wordsFor(int error, Step step) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "не найден";
        case EACCES:
        case EPERM:
            return "не читается: нет прав на чтение";
        case EISDIR:
            return notRegular(kindOf(S_IFDIR));
        case ENXIO:
        case ENODEV:
        case EIO:
            return "не читается: носитель с ним отключён или не отвечает";
        case EBUSY:
        case ETXTBSY:
            return "занят другой программой";
        default:
            return step == Step::Open ? "не открывается для чтения" : "не читается";
    }
}

// The system's text and the error's number go along as the detail.
[[noreturn]] void refuseFor(const std::string& path, int error, Step step) {
    throw VirlokError("Файл образа прошивки " + path + " " + wordsFor(error, step),
                      std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")");
}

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
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            refuseFor(path, errno, Step::Read);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t size) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        refuseFor(path, errno, Step::Open);
    }
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) {
        refuseFor(path, errno, Step::Read);
    }
    if (!S_ISREG(before.st_mode)) {
        refuse(path, notRegular(kindOf(before.st_mode)));
    }
    if (static_cast<std::uint64_t>(before.st_size) != size) {
        refuse(path, "имеет " + bytesCount(static_cast<std::uint64_t>(before.st_size)) +
                         ", а образ прошивки должен иметь ровно " + bytesCount(size));
    }
    // One byte more than asked for tells a file that grew while it was read.
    std::vector<std::uint8_t> bytes(size + 1);
    const std::size_t got = readUpTo(file.get(), bytes.data(), bytes.size(), path);
    struct stat after {};
    if (got != size || ::fstat(file.get(), &after) != 0 || !sameFile(before, after)) {
        refuse(path, "изменился, пока его читали; повторите, когда запись в него закончится");
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace virlok
