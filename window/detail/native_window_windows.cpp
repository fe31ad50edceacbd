#include "window/detail/native_window.h"

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <windows.h>

namespace window::detail {

std::optional<CodeModule> ModuleOf(const void* code) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(code), &module)) {
        return std::nullopt;
    }
    wchar_t name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    return CodeModule{QString::fromWCharArray(name, int(length)),
                      reinterpret_cast<quintptr>(module)};
}

// Only the thread that made a window can destroy it on Windows: no other program takes it away.
std::unique_ptr<QAbstractNativeEventFilter> WatchLostWindow(QWidget&) {
    return nullptr;
}

} // namespace window::detail
