#include "platform/win32/instance_guard.hpp"

#include <future>
#include <memory>

#include "common/background_task.hpp"
#include "platform/second_start_message.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

// What the window points at (GWLP_USERDATA). It lives on the window's
// thread, for as long as the window's message loop runs.
struct WindowState {
    std::function<void(const SecondStart&)> on_second_start;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // Other kinds are answered as handled and ignored.
        if (state != nullptr && data != nullptr && data->dwData == second_start_kind && data->lpData != nullptr)
            state->on_second_start(
                read_second_start_message(std::string_view(static_cast<const char*>(data->lpData), data->cbData)));
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        // The window is gone: its loop ends, and the thread lets go of the state.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        PostQuitMessage(0);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The window as the names want it: a layered, transparent, never activated
// tool window of size 0 x 0 at (0, 0), then popup and visible. It shows
// nothing and has no task-bar button; FindWindowW sees it by class and title
// (a message-only window it would not see). Made a popup from the start: an
// overlapped window would be given a caption and its minimum size.
Result<HWND> create_message_window(const InstanceNames& names, WindowState* state) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = names.window_class.c_str();
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail_last("cannot register the message window class");
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                  names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, state);
    if (window == nullptr) return fail_last("cannot create the message window");
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return window;
}

}  // namespace

Win32InstanceGuard::Win32InstanceGuard(std::string identifier, UniqueHandle lock)
    : identifier_(std::move(identifier)), lock_(std::move(lock)) {}

Result<void> Win32InstanceGuard::serve(std::function<void(const SecondStart&)> on_second_start) {
    if (!lock_) return {};
    // Let go of, never closed: the mutex lasts as long as the process.
    (void)lock_.release();

    auto created = std::make_shared<std::promise<Result<void>>>();
    auto answer = created->get_future();
    const bool started = start_background_task(
        [names = instance_names(identifier_), created, on_second_start = std::move(on_second_start)] {
            // A window belongs to the thread that made it and gets its
            // messages only there: this thread makes it and runs its loop.
            WindowState state{on_second_start};
            auto window = create_message_window(names, &state);
            if (!window) {
                created->set_value(std::move(window).error());
                return;
            }
            created->set_value({});
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        });
    if (!started) return fail("cannot start the single-instance window's thread");
    return answer.get();
}

}  // namespace nimbra::platform::win32
