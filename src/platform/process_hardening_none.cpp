#include "platform/process_hardening.h"

namespace virlok {

// The dynamic linker looks only where the program's own entries and the system's configuration
// say (never in the current directory): nothing to restrict.
bool restrictLibrarySearch() {
    return true;
}

}  // namespace virlok
