#pragma once
// The Windows tray service: one icon in the notification area through
// Shell_NotifyIconW (NOTIFYICON_VERSION_4), its pop-up menu on a right
// click, and a hidden window of its own that receives the icon's messages.
// The window belongs to the thread that calls create_icon (the main thread),
// whose message loop delivers every event; the handlers run there.

#include <memory>

#include "platform/tray_host.hpp"

namespace nimbra::platform::win32 {

// The hidden window's class and title, for whoever looks for it (tests, a
// tool that sends it the taskbar's messages).
inline constexpr const wchar_t* tray_window_class = L"Nimbra tray";
inline constexpr const wchar_t* tray_window_title = L"Nimbra tray";
// The message the icon sends its window, and the icon's number there.
inline constexpr unsigned tray_callback_message = 0x8000 + 0x131;  // WM_APP + 0x131
inline constexpr unsigned tray_icon_number = 1;

class Win32TrayHost final : public platform::TrayHost {
public:
    Win32TrayHost();
    ~Win32TrayHost() override;
    Win32TrayHost(const Win32TrayHost&) = delete;
    Win32TrayHost& operator=(const Win32TrayHost&) = delete;

    // Decodes the image (an error when it is not a PNG), makes the window
    // and the menu's handlers, and adds the icon. A notification area that
    // is not there yet (Explorer still starting at log-on, or restarting)
    // is no error: the icon is added when the taskbar says it is back
    // ("TaskbarCreated"), and icon_shown() answers false until then.
    Result<void> create_icon(platform::TrayIconSpec description) override;
    // NIM_DELETE; the icon does not come back with a new taskbar.
    void remove_icon() override;
    bool icon_shown() override;

    struct Icon;

private:
    std::unique_ptr<Icon> icon_;
};

}  // namespace nimbra::platform::win32
