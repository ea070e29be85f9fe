#include "platform/win32/known_folders.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace nimbra::platform::win32 {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') path = std::filesystem::path(folder);
    // Freed on failure too: the function may hand back a buffer either way.
    CoTaskMemFree(folder);
    return path;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads); }

}  // namespace nimbra::platform::win32
