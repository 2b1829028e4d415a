/*
 * Words every refusal of an image file and throws it as VirlokError. All of them end in the
 * refuse() that takes ready text, which puts the file's path in front, so each wording must read
 * on as the rest of that sentence.
 */
#include "image/image_file_refusals.h"

#include "platform/error.h"
#include "platform/plural.h"

namespace virlok::image_file {

namespace {

std::string wordsFor(Problem problem, Step step) {
    switch (problem) {
        case Problem::NotFound:
            return "не найден";
        case Problem::NoPermission:
            return "не читается: нет прав на чтение";
        case Problem::Directory:
            return notRegular("каталог");
        case Problem::MediumGone:
            return "не читается: носитель с ним отключён или не отвечает";
        case Problem::Busy:
            return "занят другой программой";
        case Problem::Other:
            break;
    }
    // Problem::Other breaks out of the switch to here; it is the one problem whose wording depends
    // on the step.
    return step == Step::Open ? "не открывается для чтения" : "не читается";
}

}  // namespace

void refuse(const std::string& path, const std::string& why, const std::string& detail) {
    const std::string what = "Файл образа прошивки " + path + " " + why;
    if (detail.empty()) {
        throw VirlokError(what);
    }
    throw VirlokError(what, detail);
}

void refuse(const std::string& path, Problem problem, Step step, const std::string& detail) {
    refuse(path, wordsFor(problem, step), detail);
}

// The leading dash lets the result follow the path in refuse(): "Файл образа прошивки a.bin —
// каталог, а образ прошивки должен быть обычным файлом".
std::string notRegular(const std::string& kind) {
    return "— " + kind + ", а образ прошивки должен быть обычным файлом";
}

void refuseSize(const std::string& path, std::uint64_t size, std::size_t expected) {
    refuse(path, "имеет " + bytesCount(size) + ", а образ прошивки должен иметь ровно " +
                     bytesCount(expected));
}

void refuseChanged(const std::string& path) {
    refuse(path, "изменился, пока его читали; повторите, когда запись в него закончится");
}

}  // namespace virlok::image_file
