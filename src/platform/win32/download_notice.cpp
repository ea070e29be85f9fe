/*
 * Tells the user how a download ended, in a small window built from plain Win32 controls, and
 * opens the file or its folder on request. Both outcomes go through one layout routine, which
 * creates the window or refills the existing one, so a notice object has at most one window. The
 * window carries a pointer to its notice, through which button presses come back to the object. A
 * message hook, counted per open window, supplies dialog keys on the thread that created the first
 * one. The notice owns the font, and its controls must be gone before that font is deleted.
 */
#include "platform/win32/download_notice.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include <string_view>

#include "platform/download_names.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32 {
namespace {

constexpr int text_id = 100;

// In pixels at 96 dpi.
constexpr int margin = 16;
constexpr int text_width = 380;
constexpr int button_width = 116;
constexpr int button_height = 28;
constexpr int gap = 8;

// The keys of a dialog (Tab between the buttons, Enter for the default one,
// Esc to close) in a window whose message loop is the shell's: a hook on the
// thread's messages hands each key for a notice to IsDialogMessage, as a
// dialog's own loop would, while any notice exists.
HHOOK keys_hook = nullptr;
unsigned hook_users = 0;

// The range from WM_KEYFIRST to WM_KEYLAST also holds the Alt key messages, so the "&" letters on
// the buttons work. Only removed messages count: one that is merely peeked at comes round again
// and would be handled twice.
LRESULT CALLBACK dialog_keys(int code, WPARAM removed, LPARAM data) {
    auto* message = reinterpret_cast<MSG*>(data);
    if (code == HC_ACTION && removed == PM_REMOVE && message->message >= WM_KEYFIRST &&
        message->message <= WM_KEYLAST && message->hwnd != nullptr) {
        // Keys are addressed to the focused button, so the class name is read from the top-level
        // window above it.
        HWND root = GetAncestor(message->hwnd, GA_ROOT);
        wchar_t name[64] = {};
        GetClassNameW(root, name, 64);
        if (std::wstring_view(name) == download_notice_class && IsDialogMessageW(root, message)) {
            message->message = WM_NULL;  // taken: the loop dispatches nothing
            message->wParam = 0;
            message->lParam = 0;
        }
    }
    // Handling a key can close the last notice, which unhooks and clears keys_hook before this
    // line. Windows ignores the first argument, so null does here.
    return CallNextHookEx(keys_hook, code, removed, data);
}

// Paired with leave_dialog_keys: one call after a window is created, one at its WM_DESTROY. Only
// the step from 0 to 1 installs the hook and only the step back to 0 removes it.
void take_dialog_keys() {
    if (hook_users++ == 0) keys_hook = SetWindowsHookExW(WH_GETMESSAGE, dialog_keys, nullptr, GetCurrentThreadId());
}

void leave_dialog_keys() {
    if (hook_users == 0 || --hook_users > 0) return;
    if (keys_hook != nullptr) UnhookWindowsHookEx(keys_hook);
    keys_hook = nullptr;
}

// Converts a length at 96 dpi to `dpi`, rounded to the nearest pixel: a margin of 16 becomes 24 at
// 144 dpi.
int scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

void register_class() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;  // replaced per window
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour stands in for a brush here when 1 is added to its index.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = download_notice_class;
    RegisterClassExW(&window_class);
}

// The system's message font at `dpi`, as dialogs use.
HFONT message_font(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The caller owns this font and deletes it. The stock font returned on failure may go through
    // the same DeleteObject call without harm.
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Measures without drawing: DT_CALCRECT keeps the width and extends the bottom to fit the wrapped
// lines. DT_NOPREFIX matches the label's SS_NOPREFIX, so an "&" in a file name stays a plain
// character.
int text_height(HFONT font, const std::wstring& text, int width) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    RECT bounds{0, 0, width, 0};
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    // The font must not stay selected in a device context, or a later DeleteObject on it would
    // fail.
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return bounds.bottom - bounds.top;
}

}  // namespace

void open_downloaded_file(const std::filesystem::path& file) {
    // Failures are the shell's: it says itself when no program opens the file.
    ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, file.parent_path().c_str(), SW_SHOWNORMAL);
}

void show_file_in_folder(const std::filesystem::path& file) {
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str());
    // With a count of 0, the item list names the file itself, and its parent folder opens with the
    // file selected. If the file is gone or the call fails, the folder is opened without a
    // selection.
    const bool shown = item != nullptr && SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    if (item != nullptr) ILFree(item);
    if (!shown) ShellExecuteW(nullptr, L"open", file.parent_path().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DownloadNotice::show_saved(const std::filesystem::path& file) {
    const std::string text = download_saved_text(path_to_utf8(file.filename()), path_to_utf8(file.parent_path()));
    show(std::string(download_saved_title), text, true);
    // Set after show, which clears file_ at its start.
    file_ = file;
}

void DownloadNotice::show_failed(const std::string& file_name, const std::string& reason) {
    show(std::string(download_failed_title), download_failed_text(file_name, reason), false);
}

// Can be called with nothing open. DestroyWindow runs the WM_DESTROY case below before it returns,
// so the hook is released and the controls are gone by the time the font is deleted.
void DownloadNotice::close() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    file_.clear();
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
}

void DownloadNotice::show(const std::string& title, const std::string& text, bool saved) {
    // A notice already there is told the new download's news: the same
    // window with new words and buttons (no flicker of one going and one
    // coming).
    if (window_ != nullptr) {
        while (HWND child = GetWindow(window_, GW_CHILD)) DestroyWindow(child);
    }
    file_.clear();
    if (font_ != nullptr) DeleteObject(font_);
    register_class();
    const UINT dpi = GetDpiForSystem();
    font_ = message_font(dpi);
    const std::wstring line = to_wide(text);
    const int width = scaled(text_width, dpi);
    const int height = text_height(font_, line, width);
    const int button_w = scaled(button_width, dpi);
    const int button_h = scaled(button_height, dpi);
    const int inner = scaled(margin, dpi);
    // Three margins in height: above the text, between text and buttons, and below the buttons. At
    // 96 dpi the client area is 380 + 2 * 16 = 412 wide.
    RECT client{0, 0, width + 2 * inner, height + button_h + 3 * inner};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const DWORD extended = WS_EX_DLGMODALFRAME;
    AdjustWindowRectExForDpi(&client, style, FALSE, extended, dpi);
    const int outer_w = client.right - client.left;
    const int outer_h = client.bottom - client.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + (work.right - work.left - outer_w) / 2;
    const int y = work.top + (work.bottom - work.top - outer_h) / 2;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (window_ != nullptr) {
        SetWindowTextW(window_, to_wide(title).c_str());
        SetWindowPos(window_, nullptr, x, y, outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        window_ = CreateWindowExW(extended, download_notice_class, to_wide(title).c_str(), style, x, y, outer_w,
                                  outer_h, nullptr, nullptr, instance, nullptr);
        if (window_ == nullptr) return;
        // The pointer goes in before the procedure is swapped, so the new procedure finds its
        // notice from its first message. Messages sent during creation went to DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        take_dialog_keys();
    }
    default_button_ = saved ? download_open_button : download_close_button;

    auto child = [&](const wchar_t* kind, const std::wstring& words, DWORD child_style, int id, int left, int top,
                     int w, int h) {
        HWND made = CreateWindowExW(0, kind, words.c_str(), WS_CHILD | WS_VISIBLE | child_style, left, top, w, h,
                                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return made;
    };
    child(L"Static", line, SS_LEFT | SS_NOPREFIX, text_id, inner, inner, width, height);
    // Right to left: Close, then Show in folder and Open when there is a file.
    const int top = 2 * inner + height;
    // At 96 dpi this is 16 + 380 = 396, which puts Open at 396 - 348 - 16 = 32, Show in folder at
    // 156 and Close at 280, each 116 wide with gaps of 8.
    int right = inner + width;
    HWND first = nullptr;
    if (saved) {
        first = child(L"Button", L"&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, download_open_button,
                      right - 3 * button_w - 2 * scaled(gap, dpi), top, button_w, button_h);
        child(L"Button", L"Show in &folder", BS_PUSHBUTTON | WS_TABSTOP, download_folder_button,
              right - 2 * button_w - scaled(gap, dpi), top, button_w, button_h);
    }
    HWND close_button = child(L"Button", L"&Close", (saved ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON) | WS_TABSTOP,
                              download_close_button, right - button_w, top, button_w, button_h);
    ShowWindow(window_, SW_SHOWNORMAL);
    SetFocus(first != nullptr ? first : close_button);
}

LRESULT CALLBACK DownloadNotice::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* notice = reinterpret_cast<DownloadNotice*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (notice == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            // Copied because close() clears file_ before the action gets the path.
            const std::filesystem::path file = notice->file_;
            // Gone first: what opens comes in front of nothing of ours.
            if (id == download_open_button || id == download_folder_button || id == download_close_button)
                notice->close();
            if (id == download_open_button && notice->actions_.open_file) notice->actions_.open_file(file);
            if (id == download_folder_button && notice->actions_.show_in_folder) notice->actions_.show_in_folder(file);
            return 0;
        }
        case WM_CLOSE: notice->close(); return 0;
        // IsDialogMessageW asks this to learn which button Enter presses when no button has the
        // focus.
        case DM_GETDEFID: return MAKELRESULT(notice->default_button_, DC_HASDEFID);
        case WM_DESTROY:
            leave_dialog_keys();
            // Messages that follow WM_DESTROY, such as WM_NCDESTROY, then find no notice and take
            // the default path.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (notice->window_ == window) notice->window_ = nullptr;
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace nimbra::platform::win32
