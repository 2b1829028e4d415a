// hidapi loaded by the dynamic linker at the backend's first use, from the system's library
// path.

#include <string>

#include "platform/error.h"
#include "platform/hid/hidapi/hidapi_api.h"
#include "platform/system_library.h"

namespace virlok {

namespace {

HidapiApi load() {
    // Debian's libhidapi-hidraw0 by its ABI.
    const SystemLibrary library("libhidapi-hidraw.so.0");
    HidapiApi api{};
    library.take("hid_init", api.init);
    library.take("hid_exit", api.exit);
    library.take("hid_enumerate", api.enumerate);
    library.take("hid_free_enumeration", api.freeEnumeration);
    library.take("hid_open_path", api.openPath);
    library.take("hid_close", api.close);
    library.take("hid_send_feature_report", api.sendFeatureReport);
    library.take("hid_get_feature_report", api.getFeatureReport);
    library.take("hid_read_timeout", api.readTimeout);
    return api;
}

}  // namespace

const HidapiApi& hidapi() {
    // A failed load throws out of the initialisation, which the next call tries again.
    try {
        static const HidapiApi api = load();
        return api;
    } catch (const SystemLibraryMissing& missing) {
        throw VirlokError(std::string("библиотека libhidapi-hidraw не загружается: ") +
                          missing.what());
    }
}

}  // namespace virlok
