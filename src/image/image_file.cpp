/*
 * Reads a firmware image through readRegularFile and supplies the wording for whatever goes wrong.
 * readImageFile hands over an ImageFileRefusals built from the same path and size; its overrides
 * turn a failure into a Russian phrase, and refuse() joins that phrase to the path and throws
 * VirlokError. None of the overrides returns.
 */
#include "image/image_file.h"

#include <utility>

#include "platform/error.h"
#include "platform/plural.h"
#include "platform/regular_file.h"

namespace virlok {

namespace {

using Problem = FileRefusals::Problem;
using Step = FileRefusals::Step;

std::string notRegularWords(const std::string& kind) {
    return "— " + kind + ", а образ прошивки должен быть обычным файлом";
}

// Gives the end of a sentence that refuse() starts with the file's path, so a phrase has to read
// on from it. `step` matters just for Problem::Other, which breaks out of the switch: Open gives
// one phrase, Read the other.
std::string wordsFor(Problem problem, Step step) {
    switch (problem) {
        case Problem::NotFound:
            return "не найден";
        case Problem::NoPermission:
            return "не читается: нет прав на чтение";
        case Problem::Directory:
            return notRegularWords("каталог");
        case Problem::MediumGone:
            return "не читается: носитель с ним отключён или не отвечает";
        case Problem::Busy:
            return "занят другой программой";
        case Problem::Other:
            break;
    }
    return step == Step::Open ? "не открывается для чтения" : "не читается";
}

// Each refusal names the file; `detail` is the system's own text of the failure, where there
// is one.
class ImageFileRefusals final : public FileRefusals {
public:
    ImageFileRefusals(std::string path, std::size_t expected)
        : path_(std::move(path)), expected_(expected) {}

    [[noreturn]] void failed(Problem problem, Step step, const std::string& detail) const override {
        refuse(wordsFor(problem, step), detail);
    }
    [[noreturn]] void notRegular(const std::string& kind) const override {
        refuse(notRegularWords(kind));
    }
    [[noreturn]] void wrongSize(std::uint64_t size) const override {
        refuse("имеет " + bytesCount(size) + ", а образ прошивки должен иметь ровно " +
               bytesCount(expected_));
    }
    [[noreturn]] void changed() const override {
        refuse("изменился, пока его читали; повторите, когда запись в него закончится");
    }

private:
    // Keeps the system's text apart from the program's own sentence. `detail` is empty for a wrong
    // kind, a wrong size or a changed file, and the error then carries the sentence alone.
    [[noreturn]] void refuse(const std::string& why, const std::string& detail = {}) const {
        const std::string what = "Файл образа прошивки " + path_ + " " + why;
        if (detail.empty()) {
            throw VirlokError(what);
        }
        throw VirlokError(what, detail);
    }

    std::string path_;
    std::size_t expected_;
};

}  // namespace

std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t size) {
    return readRegularFile(path, size, ImageFileRefusals(path, size));
}

}  // namespace virlok
