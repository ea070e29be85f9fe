#pragma once
// What the tests of the real nimbra.exe share: where the programs beside the
// test are, waiting for a condition, and finding a process's window.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

namespace nimbra::tests {

inline std::filesystem::path beside_this_test(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path() / name;
}

// True once `condition` holds, polling until `wait` has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The top-level window of `process` with this class and title (any title
// when `title` is null).
inline HWND window_of(DWORD process, const wchar_t* window_class, const wchar_t* title) {
    struct Search {
        DWORD process;
        const wchar_t* window_class;
        const wchar_t* title;
        HWND found = nullptr;
    } search{process, window_class, title};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            wchar_t text[64] = {};
            GetClassNameW(window, name, 64);
            GetWindowTextW(window, text, 64);
            if (owner == s->process && std::wstring_view(name) == s->window_class &&
                (s->title == nullptr || std::wstring_view(text) == s->title)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace nimbra::tests
