#include <windows.h>

#include "platform/console_release.h"

namespace virlok {

// The desktop program has no console, and this does nothing there.
void releaseConsole() {
    FreeConsole();
}

}  // namespace virlok
