#include "platform/arguments.h"

namespace virlok {

// The bytes as the caller gave them: a file name need not be valid UTF-8 to be opened.
std::vector<std::string> programArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

}  // namespace virlok
