// virlok-usb: a Вирлок-18 as a USB device on the running kernel, through a configfs gadget with
// FunctionFS on a device controller (dummy_hcd's, with libcomposite and usb_f_fs loaded), until
// standard input ends or says "quit". The lines "unplug" and "plug" disconnect and reconnect it,
// so that a program that cannot make gadgets itself (an unprivileged one) can be tried on it.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "sim/usb/usb_device.h"

int main(int argc, char** argv) {
    std::string controller = "dummy_udc.0";
    if (argc == 3 && std::string_view(argv[1]) == "--controller") {
        controller = argv[2];
    } else if (argc != 1) {
        std::cerr << "usage: virlok-usb [--controller UDC]\n";
        return 2;
    }
    try {
        virlok::UsbDevice device("virlok-usb", virlok::virlokUsbIdentity("VIRLOK-USB"),
                                 std::make_shared<virlok::VirlokDevice>(), controller);
        device.plug();
        std::cout << "Вирлок-18 plugged in at " << controller << std::endl;
        for (std::string line; std::getline(std::cin, line) && line != "quit";) {
            if (line == "unplug") {
                device.unplug();
            } else if (line == "plug") {
                device.plug();
            } else {
                std::cerr << "virlok-usb: plug, unplug or quit\n";
            }
        }
    } catch (const virlok::VirlokError& error) {
        std::cerr << "virlok-usb: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
