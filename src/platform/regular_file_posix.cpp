#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"

namespace virlok {

namespace {

using Problem = FileRefusals::Problem;
using Step = FileRefusals::Step;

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

Problem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return Problem::NotFound;
        case EACCES:
        case EPERM:
            return Problem::NoPermission;
        case EISDIR:
            return Problem::Directory;
        case ENXIO:
        case ENODEV:
        case EIO:
            return Problem::MediumGone;
        case EBUSY:
        case ETXTBSY:
            return Problem::Busy;
        default:
            return Problem::Other;
    }
}

// The system's text and the error's number go along as the detail. Like every refusal, it
// does not return.
void refuseFor(const FileRefusals& refusals, int error, Step step) {
    refusals.failed(problemOf(error), step,
                    std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")");
}

bool sameFile(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Reads until `length` bytes are in or the file ends; returns how many came.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t length, const FileRefusals& refusals) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, data + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            refuseFor(refusals, errno, Step::Read);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

// Opened without blocking: a FIFO without a writer would hang a plain open.
std::vector<std::uint8_t> readRegularFile(const std::string& path, std::size_t size,
                                          const FileRefusals& refusals) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        refuseFor(refusals, errno, Step::Open);
    }
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) {
        refuseFor(refusals, errno, Step::Read);
    }
    if (!S_ISREG(before.st_mode)) {
        refusals.notRegular(kindOf(before.st_mode));
    }
    if (static_cast<std::uint64_t>(before.st_size) != size) {
        refusals.wrongSize(static_cast<std::uint64_t>(before.st_size));
    }
    // One byte more than asked for tells a file that grew while it was read.
    std::vector<std::uint8_t> bytes(size + 1);
    const std::size_t got = readUpTo(file.get(), bytes.data(), bytes.size(), refusals);
    struct stat after {};
    if (got != size || ::fstat(file.get(), &after) != 0 || !sameFile(before, after)) {
        refusals.changed();
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace virlok
