// Windows keeps the computer awake while a thread says it needs the system. That is the
// calling thread's state: the update asks for the inhibitor and drops it on its session's
// thread, so both calls land on the same thread.

#include <windows.h>

#include "platform/sleep_inhibitor.h"

namespace virlok {

namespace {

class ExecutionStateInhibitor final : public SleepInhibitor {
public:
    ~ExecutionStateInhibitor() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

}  // namespace

// The reason has nowhere to go: Windows keeps none with the execution state.
std::unique_ptr<SleepInhibitor> inhibitSleep(const QString&) {
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        return nullptr;
    }
    return std::make_unique<ExecutionStateInhibitor>();
}

}  // namespace virlok
