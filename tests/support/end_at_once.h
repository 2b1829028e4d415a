#pragma once

#include <gtest/gtest.h>

#include "engine/session_thread.h"
#include "platform/process_end.h"

namespace virlok::test {

// A window closed while its session waited for a transfer leaves the session's thread behind
// (SessionThread::anyAbandoned), which may still run when the tests end; nothing it uses may
// be torn down under it. The process then ends as the program does in that case: at once,
// with the tests' verdict, once every result is written.
class EndAtOnceAfterASessionLeftBehind final : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const ::testing::UnitTest& tests) override {
        if (SessionThread::anyAbandoned()) {
            endProcessNow(tests.Passed() ? 0 : 1);
        }
    }
};

// Puts the listener above in place once, for every test of the program that may need it.
inline void endAtOnceAfterASessionLeftBehind() {
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new EndAtOnceAfterASessionLeftBehind);
        return true;
    }();
    static_cast<void>(listening);
}

}  // namespace virlok::test
