#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/hid/windows/win32_objects.h"

namespace virlok {

// Tells, on the thread that started it, of every HID device interface that arrives or is
// removed. The system sends its notices to a message-only window of that thread, so the
// thread must dispatch Win32 messages (a Qt event loop does), and the watch must go on the
// same thread, as a window can be destroyed only by the thread that made it. Each notice is
// recorded in the process's arrival ledger (arrival_ledger.h) before it is told.
class DeviceWatch {
public:
    // nullptr when the window or the registration for the notices cannot be made.
    static std::unique_ptr<DeviceWatch> start(std::function<void()> onChange);
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Dispatches the notices waiting for the window now, as the event loop would.
    void takePending();

private:
    explicit DeviceWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);

    std::function<void()> onChange_;
    UniqueWindow window_;
    // Declared last to go first: no notice is registered for a window that is gone.
    UniqueDeviceNotification registration_;
};

}  // namespace virlok
