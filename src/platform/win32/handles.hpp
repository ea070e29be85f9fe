#pragma once
// Owning wrappers for the Win32 handles the backend keeps: each closes its
// handle once, when it goes.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace nimbra::platform::win32 {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
// A kernel object handle (mutex, thread, event, process); null for none.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct KeyCloser {
    void operator()(HKEY key) const {
        if (key != nullptr) RegCloseKey(key);
    }
};
// An open registry key.
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct IconDestroyer {
    void operator()(HICON icon) const {
        if (icon != nullptr) DestroyIcon(icon);
    }
};
// An icon made for us (LoadImageW without LR_SHARED), not a shared one.
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

}  // namespace nimbra::platform::win32
