#include "platform/console_release.h"

namespace virlok {

void releaseConsole() {}

}  // namespace virlok
