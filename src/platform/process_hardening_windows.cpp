#include <windows.h>

#include "platform/process_hardening.h"

namespace virlok {

// The libraries the program imports are loaded before main, from the program's folder; what is
// loaded later by name (a plugin's imports, the system libraries Qt asks for) is looked for in
// these two folders alone.
bool restrictLibrarySearch() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0;
}

}  // namespace virlok
