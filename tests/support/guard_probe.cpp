#include <cstdio>

#include "platform/instance_guard.h"

// Takes the guard the way the program does, before any QApplication exists, and reports the
// verdict and the instance name on two lines. An admitted probe holds the guard until its
// stdin closes or it is killed.
int main() {
    const auto guard = virlok::makeInstanceGuard();
    const bool refused = guard->isSecondInstance();
    std::printf("%s\n%s\n", refused ? "refused" : "admitted",
                guard->InstanceName().toUtf8().constData());
    std::fflush(stdout);
    if (refused) {
        return 1;
    }
    while (std::getchar() != EOF) {
    }
    return 0;
}
