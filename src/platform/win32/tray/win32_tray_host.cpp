#include "platform/win32/tray/win32_tray_host.hpp"

#include <windows.h>
// These need windows.h first.
#include <shellapi.h>
#include <windowsx.h>

#include <string>
#include <utility>

#include "platform/win32/tray/tray_image.hpp"
#include "platform/win32/tray/tray_menu.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

LRESULT CALLBACK tray_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The notification area draws its icons at the small-icon size of the
// system's DPI (16 pixels at 100 %).
int notification_icon_size() {
    const int size = GetSystemMetrics(SM_CXSMICON);
    return size > 0 ? size : 16;
}

// What an icon message (NOTIFYICON_VERSION_4: the event in the low word of
// lParam) means as a tray event; nothing for the shell's own notifications.
std::optional<platform::TrayEvent> tray_event_of(UINT event) {
    using Kind = platform::TrayEventKind;
    using Button = platform::MouseButton;
    using State = platform::ButtonState;
    switch (event) {
        case WM_LBUTTONDOWN: return platform::TrayEvent{Kind::click, Button::left, State::down};
        case WM_LBUTTONUP: return platform::TrayEvent{Kind::click, Button::left, State::up};
        case WM_LBUTTONDBLCLK: return platform::TrayEvent{Kind::double_click, Button::left, State::down};
        case WM_RBUTTONDOWN: return platform::TrayEvent{Kind::click, Button::right, State::down};
        case WM_RBUTTONUP: return platform::TrayEvent{Kind::click, Button::right, State::up};
        case WM_RBUTTONDBLCLK: return platform::TrayEvent{Kind::double_click, Button::right, State::down};
        case WM_MBUTTONDOWN: return platform::TrayEvent{Kind::click, Button::middle, State::down};
        case WM_MBUTTONUP: return platform::TrayEvent{Kind::click, Button::middle, State::up};
        case WM_MBUTTONDBLCLK: return platform::TrayEvent{Kind::double_click, Button::middle, State::down};
        case WM_MOUSEMOVE: return platform::TrayEvent{Kind::move, Button::left, State::up};
        // Enter or Space on the icon chosen with the keyboard: what a left
        // click does, so that the window can be brought back without a mouse.
        case NIN_KEYSELECT: return platform::TrayEvent{Kind::click, Button::left, State::up};
        default: return std::nullopt;
    }
}

}  // namespace

struct Win32TrayHost::Icon {
    platform::TrayIconSpec description;  // keeps the handlers and the entries
    HWND window = nullptr;
    UINT taskbar_created = 0;
    UniqueIcon image;  // may stay null: an image Windows cannot show
    bool added = false;
    bool removed = false;

    ~Icon() {
        if (added && !removed) {
            auto data = notify_data();
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (window != nullptr) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }

    [[nodiscard]] NOTIFYICONDATAW notify_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = tray_icon_number;
        return data;
    }

    // NIM_ADD, then version 4 of the icon messages. A taskbar that timed out
    // may have added it all the same: NIM_MODIFY finds out.
    void add() {
        // Drawn afresh each time: a new taskbar may come with a new DPI.
        const auto decoded = decode_png_scaled(description.png, notification_icon_size());
        image = decoded ? icon_from_image(*decoded) : nullptr;
        auto data = notify_data();
        data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (image ? NIF_ICON : 0U);
        data.uCallbackMessage = tray_callback_message;
        data.hIcon = image.get();
        const std::wstring tip = to_wide(description.tooltip).substr(0, std::size(data.szTip) - 1);
        tip.copy(data.szTip, tip.size());
        added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
        if (!added) return;
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }

    // The documented dance: the window comes to the foreground first, or the
    // menu would not close when the user clicks elsewhere; WM_NULL after it,
    // or a second right click would open it and close it again at once.
    void show_menu(POINT at) {
        auto menu = build_popup_menu(description.menu);
        if (!menu) return;
        SetForegroundWindow(window);
        const UINT alignment = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        TrackPopupMenuEx(menu->get(), alignment | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, window, nullptr);
        PostMessageW(window, WM_NULL, 0, 0);
    }

    void on_icon_message(WPARAM wparam, LPARAM lparam) {
        const UINT event = LOWORD(lparam);
        // Version 4 gives the anchor point, in screen coordinates, in wParam.
        const POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        if (const auto tray_event = tray_event_of(event); tray_event && description.on_icon_event) {
            const auto handler = description.on_icon_event;  // the handler may let go of the icon
            handler(*tray_event);
        }
        // The shell sends WM_CONTEXTMENU after a right-button release, and
        // for the menu key or Shift+F10 on the icon.
        if (event == WM_CONTEXTMENU || (event == WM_LBUTTONUP && description.menu_on_left_click)) show_menu(at);
    }

    void on_command(UINT command) {
        const auto* entry = entry_of(description.menu, command);
        if (entry == nullptr || !description.on_menu_event) return;
        const std::string id = entry->id;
        const auto handler = description.on_menu_event;
        handler(id);
    }

    void on_taskbar_created() {
        // Explorer started again (or later than us): its new notification
        // area knows no icons.
        if (!removed) add();
    }
};

namespace {

LRESULT CALLBACK tray_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* icon = reinterpret_cast<Win32TrayHost::Icon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (icon != nullptr) {
        if (message == tray_callback_message) {
            icon->on_icon_message(wparam, lparam);
            return 0;
        }
        if (message == WM_COMMAND && HIWORD(wparam) == 0) {
            icon->on_command(LOWORD(wparam));
            return 0;
        }
        if (message == icon->taskbar_created && message != 0) {
            icon->on_taskbar_created();
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window: the taskbar's "TaskbarCreated" is broadcast to
// top-level windows only (a message-only window would never hear it), and
// the menu needs a window that can come to the foreground.
Result<HWND> create_tray_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = tray_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = tray_window_class;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail_last("cannot register the tray window class");
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, tray_window_class, tray_window_title, WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) return fail_last("cannot create the tray window");
    return window;
}

}  // namespace

Win32TrayHost::Win32TrayHost() = default;
Win32TrayHost::~Win32TrayHost() = default;

Result<void> Win32TrayHost::create_icon(platform::TrayIconSpec description) {
    if (icon_) return fail(ErrorKind::invalid_input, "the tray icon exists already");
    // A broken image fails here; one that decodes but cannot become an icon
    // leaves the icon without an image.
    NIMBRA_TRY_VOID(decode_png_scaled(description.png, notification_icon_size()));
    auto icon = std::make_unique<Icon>();
    icon->description = std::move(description);
    NIMBRA_TRY(icon->window, create_tray_window());
    SetWindowLongPtrW(icon->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon.get()));
    icon->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    icon->add();
    icon_ = std::move(icon);
    return {};
}

void Win32TrayHost::remove_icon() {
    if (!icon_ || icon_->removed) return;
    icon_->removed = true;
    if (!icon_->added) return;
    auto data = icon_->notify_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    icon_->added = false;
}

bool Win32TrayHost::icon_shown() { return icon_ && icon_->added && !icon_->removed; }

}  // namespace nimbra::platform::win32
