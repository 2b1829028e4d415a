#include "platform/hid/windows/device_watch.h"

#include <dbt.h>

#include <utility>

#include "platform/hid/windows/arrival_ledger.h"
#include "platform/hid/windows/device_notice.h"

namespace virlok {

namespace {

constexpr wchar_t WindowClassName[] = L"VirlokHidDeviceWatch";

// The module that holds the window procedure, which need not be the program's own.
HINSTANCE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

// Registered once for the process and left registered: every watch of every thread shares it.
bool registerWindowClass(WNDPROC procedure) {
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ownModule();
        windowClass.lpszClassName = WindowClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    return registered;
}

bool isArrivalOrRemoval(WPARAM event) {
    return event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE;
}

}  // namespace

std::unique_ptr<DeviceWatch> DeviceWatch::start(std::function<void()> onChange) {
    if (!registerWindowClass(&DeviceWatch::windowProcedure)) {
        return nullptr;
    }
    std::unique_ptr<DeviceWatch> watch(new DeviceWatch(std::move(onChange)));
    // A message-only window: never shown, and reached by the notices registered for it.
    watch->window_.reset(CreateWindowExW(0, WindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, ownModule(), nullptr));
    if (!watch->window_) {
        return nullptr;
    }
    SetWindowLongPtrW(watch->window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watch.get()));

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    watch->registration_.reset(
        RegisterDeviceNotificationW(watch->window_.get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    if (!watch->registration_) {
        return nullptr;
    }
    return watch;
}

// PeekMessage delivers the notices the system sent the window, and removes any it posted.
void DeviceWatch::takePending() {
    MSG message;
    while (PeekMessageW(&message, window_.get(), 0, 0, PM_REMOVE) != 0) {
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK DeviceWatch::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_DEVICECHANGE && isArrivalOrRemoval(wParam)) {
        // Before the change is told, so that the scan it brings sees the new plug-in.
        recordDeviceNotice(processArrivals(), wParam, lParam);
        // Null until the window is bound to its watch just after it is made.
        if (auto* watch =
                reinterpret_cast<DeviceWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            watch->onChange_();
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace virlok
