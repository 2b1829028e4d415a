#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process_end.h"

namespace virlok {

// std::_Exit is ExitProcess here, which runs every loaded library's detach code while another
// thread may still be inside that library; terminating the process runs none of it.
void endProcessNow(int code) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    // Terminating itself does not come back; should it fail, the C runtime's end remains.
    std::_Exit(code);
}

}  // namespace virlok
