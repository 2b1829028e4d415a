#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace virlok {

// How a reader of a file tells its caller why it will not read it, in the same terms on every
// system: the caller puts them into its own words and throws. None of them returns.
class FileRefusals {
public:
    // A failure of the system's, mapped from its error code, and the step it came at.
    enum class Problem { NotFound, NoPermission, Directory, MediumGone, Busy, Other };
    enum class Step { Open, Read };

    virtual ~FileRefusals() = default;
    // `detail` is the system's own text of the failure.
    [[noreturn]] virtual void failed(Problem problem, Step step,
                                     const std::string& detail) const = 0;
    // The file is no regular one but `kind`, in the program's words (e.g. "каталог").
    [[noreturn]] virtual void notRegular(const std::string& kind) const = 0;
    // The file has `size` bytes, not the number asked for.
    [[noreturn]] virtual void wrongSize(std::uint64_t size) const = 0;
    // The file changed while it was read.
    [[noreturn]] virtual void changed() const = 0;
};

// Reads the file at `path` (UTF-8), which must be a regular file of exactly `size` bytes, or
// refuses it through `refusals`. The file's kind and size are checked before a byte is read, so
// a device node or a huge file is never read whole, and a file that changes while it is read is
// refused.
std::vector<std::uint8_t> readRegularFile(const std::string& path, std::size_t size,
                                          const FileRefusals& refusals);

}  // namespace virlok
