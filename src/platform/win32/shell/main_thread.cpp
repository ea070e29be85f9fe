#include "platform/win32/shell/main_thread.hpp"

namespace nimbra::platform::win32 {
namespace {

constexpr UINT run_work = WM_APP + 1;
constexpr const wchar_t* class_name = L"NimbraMainThread";

void register_class() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

}  // namespace

MainThread::MainThread() : id_(std::this_thread::get_id()) {
    register_class();
    window_ =
        CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_procedure));
    }
}

MainThread::~MainThread() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void MainThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    // Should the queue of messages be full, the item still runs with the
    // next one that gets through, or in run_pending.
    PostMessageW(window_, run_work, 0, 0);
}

void MainThread::run_one() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    work();
}

void MainThread::run_pending() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
        }
        run_one();
    }
}

LRESULT CALLBACK MainThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_work) {
        auto* self = reinterpret_cast<MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) self->run_one();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace nimbra::platform::win32
