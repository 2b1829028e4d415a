// hidapi linked into the program, as the tests link their stand-in for it.

#include "platform/hid/hidapi/hidapi_api.h"

namespace virlok {

const HidapiApi& hidapi() {
    static const HidapiApi api{
        hid_init,         hid_exit,  hid_enumerate,           hid_free_enumeration,
        hid_open_path,    hid_close, hid_send_feature_report, hid_get_feature_report,
        hid_read_timeout,
    };
    return api;
}

}  // namespace virlok
