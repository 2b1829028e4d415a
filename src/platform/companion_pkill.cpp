#include "platform/companion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace virlok {

namespace {

// Owns the spawn attributes' file actions for the one call.
class SilentStdio {
public:
    SilentStdio() {
        posix_spawn_file_actions_init(&actions_);
        // Whatever pkill has to say would land in the terminal the program was started from.
        for (const int fd : {0, 1, 2}) {
            posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    ~SilentStdio() { posix_spawn_file_actions_destroy(&actions_); }
    SilentStdio(const SilentStdio&) = delete;
    SilentStdio& operator=(const SilentStdio&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

// posix_spawn rather than a fork of the whole window process, which costs the start-up tens
// of milliseconds; the child is reaped by a thread of its own, so nobody waits for it.
void terminateCompanion() {
    // pkill reads the name as a regular expression: the dot is escaped so that only the
    // companion itself is killed, not any program whose name merely fits the pattern. Windows
    // matches image names regardless of case, and so does this.
    char program[] = "pkill";
    char signal[] = "-KILL";
    char exact[] = "-x";
    char anyCase[] = "-i";
    char name[] = "Lumetra\\.exe";
    char* arguments[] = {program, signal, exact, anyCase, name, nullptr};
    const SilentStdio stdio;
    pid_t child = 0;
    if (posix_spawnp(&child, program, stdio.get(), nullptr, arguments, environ) != 0) {
        return;
    }
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace virlok
