#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "support/hidapi_standin/standin.h"

// node_lock_probe NODE [UID]: opens NODE for feature transfers the way the program does, as
// user UID in the group of the same number when given (the probe then starts as root), with
// a stand-in device at NODE. Reports "opened", "busy" or "failed" and the user it ran as on
// two lines; an opened probe holds the device until its stdin closes or it is killed.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: node_lock_probe NODE [UID]\n");
        return 2;
    }
    const std::string node = argv[1];
    if (argc == 3) {
        const auto user = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
            std::perror("node_lock_probe: cannot become the other user");
            return 2;
        }
    }
    virlok::standin::plug({node, 0xFF4D, 0xF520, L"", 1, true});
    const auto backend = virlok::makeHidapiBackend({"/nonexistent", false});
    virlok::OpenFailure failure = virlok::OpenFailure::None;
    const auto connection = backend->open({node, 0xFF4D, 0xF520, {}, {}}, failure);
    const char* verdict = connection                             ? "opened"
                          : failure == virlok::OpenFailure::Busy ? "busy"
                                                                 : "failed";
    std::printf("%s\n%u\n", verdict, static_cast<unsigned>(geteuid()));
    std::fflush(stdout);
    if (!connection) {
        return 1;
    }
    while (std::getchar() != EOF) {
    }
    return 0;
}
