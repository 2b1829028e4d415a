/*
 * Flushes first, because on POSIX std::_Exit leaves buffered output unwritten.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/process_end.h"

namespace virlok {

void endProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace virlok
