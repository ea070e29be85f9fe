/*
 * Loads the running executable's own icon at a requested square size and returns it as an owned
 * handle.
 */
#include "platform/win32/program_icon.hpp"

#include "platform/win32/resources/resource_ids.h"

namespace nimbra::platform::win32 {

UniqueIcon program_icon(int size) {
    return UniqueIcon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIMBRA_ICON_ID), IMAGE_ICON, size, size, 0)));
}

}  // namespace nimbra::platform::win32
