#include <windows.h>

#include <QString>
#include <string>
#include <system_error>

#include "platform/regular_file.h"
#include "platform/windows/unique_handle.h"

namespace virlok {

namespace {

using Problem = FileRefusals::Problem;
using Step = FileRefusals::Step;

Problem problemOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return Problem::NotFound;
        case ERROR_ACCESS_DENIED:
            return Problem::NoPermission;
        case ERROR_DIRECTORY:
            return Problem::Directory;
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_CRC:
        case ERROR_GEN_FAILURE:
            return Problem::MediumGone;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return Problem::Busy;
        default:
            return Problem::Other;
    }
}

// The system's text and the error's number go along as the detail. Like every refusal, it
// does not return.
void refuseFor(const FileRefusals& refusals, DWORD error, Step step) {
    refusals.failed(problemOf(error), step,
                    std::system_category().message(static_cast<int>(error)) + " (" +
                        std::to_string(error) + ")");
}

// A file's size and last write, which a writer changes.
struct Stamp {
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
    FILETIME written{};
    bool operator==(const Stamp& other) const {
        return sizeHigh == other.sizeHigh && sizeLow == other.sizeLow &&
               CompareFileTime(&written, &other.written) == 0;
    }
};

bool stampOf(HANDLE file, Stamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        return false;
    }
    stamp = {info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime};
    return true;
}

// Reads until `length` bytes are in or the file ends; returns how many came.
std::size_t readUpTo(HANDLE file, std::uint8_t* data, std::size_t length,
                     const FileRefusals& refusals) {
    std::size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        if (!ReadFile(file, data + done, static_cast<DWORD>(length - done), &got, nullptr)) {
            refuseFor(refusals, GetLastError(), Step::Read);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

// Only a file on a disk will do: a directory is told by its attributes before it is opened
// (opening one fails with a misleading "access denied"), a pipe, console or device by its type
// before a byte is read. Others may read the file meanwhile, but not write it.
std::vector<std::uint8_t> readRegularFile(const std::string& path, std::size_t size,
                                          const FileRefusals& refusals) {
    const std::wstring name = QString::fromStdString(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refusals.notRegular("каталог");
    }
    const UniqueHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        refuseFor(refusals, GetLastError(), Step::Open);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        refusals.notRegular("файл устройства или канал");
    }
    Stamp before;
    if (!stampOf(file.get(), before)) {
        refuseFor(refusals, GetLastError(), Step::Read);
    }
    const std::uint64_t fileSize = std::uint64_t{before.sizeHigh} << 32 | before.sizeLow;
    if (fileSize != size) {
        refusals.wrongSize(fileSize);
    }
    // One byte more than asked for tells a file that grew while it was read.
    std::vector<std::uint8_t> bytes(size + 1);
    const std::size_t got = readUpTo(file.get(), bytes.data(), bytes.size(), refusals);
    Stamp after;
    if (got != size || !stampOf(file.get(), after) || !(before == after)) {
        refusals.changed();
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace virlok
