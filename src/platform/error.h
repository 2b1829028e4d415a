#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace virlok {

// The one exception type of the program. Handlers that let an error pass leave it to the
// default report (handler_guard.h), which shows its text in a box and keeps the loop going.
//
// The text is the program's own words. What the system said of a failure (strerror, in
// whatever language the locale gives, often English) is kept apart as the detail, which only
// standard error shows, below the text (errorReport).
class VirlokError : public std::runtime_error {
public:
    explicit VirlokError(const std::string& what) : std::runtime_error(what) {}
    VirlokError(const std::string& what, const std::string& detail)
        : std::runtime_error(what), detail_(std::make_shared<const std::string>(detail)) {}

    std::string detail() const { return detail_ ? *detail_ : std::string(); }

private:
    // Shared, since copying an exception must not throw.
    std::shared_ptr<const std::string> detail_;
};

// An error as standard error tells it: the text, and the system's detail on a line of its own.
inline std::string errorReport(const VirlokError& error) {
    const std::string detail = error.detail();
    return detail.empty() ? error.what()
                          : std::string(error.what()) + "\n  сообщение системы: " + detail;
}

}  // namespace virlok
