// virlok-uhid: a Вирлок-18 (and, with --keyboard, a keyboard beside it) on the running kernel's
// HID stack through /dev/uhid, until the program is stopped. For trying the program by hand in
// a machine that has /dev/uhid; the kernel lane's tests make their devices in-process.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "sim/uhid/uhid_device.h"

int main(int argc, char** argv) {
    bool withKeyboard = false;
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--keyboard") {
            withKeyboard = true;
        } else {
            std::cerr << "usage: virlok-uhid [--keyboard]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the answering threads start, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        std::unique_ptr<virlok::UhidDevice> keyboard;
        if (withKeyboard) {
            keyboard = std::make_unique<virlok::UhidDevice>(virlok::keyboardIdentity(), nullptr);
            keyboard->plug();
        }
        virlok::UhidDevice device(virlok::virlokIdentity(),
                                  std::make_shared<virlok::VirlokDevice>());
        device.plug();
        std::cout << "Вирлок-18 plugged in; stop with Ctrl+C" << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const virlok::VirlokError& error) {
        std::cerr << "virlok-uhid: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
