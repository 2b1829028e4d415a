/*
 * Has hid.dll parse an open device's report descriptor and copies the fixed-size summary out, so
 * nothing of the parsed data outlives the call.
 */
#include "platform/hid/windows/hid_capabilities.h"

#include "platform/hid/windows/win32_objects.h"

namespace virlok {

std::optional<HIDP_CAPS> readCapabilities(HANDLE device) {
    PHIDP_PREPARSED_DATA parsed = nullptr;
    if (!HidD_GetPreparsedData(device, &parsed)) {
        return std::nullopt;
    }
    // Owned from here on, so both returns below free it.
    const UniquePreparsedData owned(parsed);
    HIDP_CAPS capabilities{};
    if (HidP_GetCaps(owned.get(), &capabilities) != HIDP_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return capabilities;
}

}  // namespace virlok
