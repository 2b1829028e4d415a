#pragma once

#include <hidapi.h>

namespace virlok {

// The hidapi functions the backend calls. The window's start finds no device before its first
// paint, so the program loads hidapi (and udev with it) when the backend is first used, on the
// session's thread, rather than by the loader at every start; the tests' stand-in is linked.
struct HidapiApi {
    decltype(&hid_init) init;
    decltype(&hid_exit) exit;
    decltype(&hid_enumerate) enumerate;
    decltype(&hid_free_enumeration) freeEnumeration;
    decltype(&hid_open_path) openPath;
    decltype(&hid_close) close;
    decltype(&hid_send_feature_report) sendFeatureReport;
    decltype(&hid_get_feature_report) getFeatureReport;
    decltype(&hid_read_timeout) readTimeout;
};

// hidapi's functions, loaded once for the whole program. Throws VirlokError when the library is
// not installed.
const HidapiApi& hidapi();

}  // namespace virlok
