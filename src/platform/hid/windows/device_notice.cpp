#include "platform/hid/windows/device_notice.h"

// Uses windows.h's types, so it comes after it.
#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <string_view>

namespace virlok {

void recordDeviceNotice(ArrivalLedger& ledger, WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    constexpr std::size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size <= nameOffset) {
        return;
    }
    // The name fills the rest of the notice, however long the system made it; its terminator
    // is not taken on trust.
    const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    const std::size_t room = (header->dbch_size - nameOffset) / sizeof(wchar_t);
    const std::wstring_view path(notice->dbcc_name, wcsnlen(notice->dbcc_name, room));
    if (path.empty()) {
        return;
    }
    if (event == DBT_DEVICEARRIVAL) {
        ledger.arrived(path);
    } else {
        ledger.removed(path);
    }
}

}  // namespace virlok
