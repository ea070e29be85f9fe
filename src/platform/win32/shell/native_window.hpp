#pragma once
// One top-level window of the Win32 shell and the web view inside it.
// Main thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/engine_recovery.hpp"
#include "platform/shell.hpp"
#include "platform/win32/shell/leave_question.hpp"
#include "platform/win32/shell/offline_notice.hpp"
#include "platform/win32/shell/page_navigation.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

// The DPI of the monitor holding the desktop point (0, 0); nothing when no
// monitor holds it.
[[nodiscard]] std::optional<UINT> primary_monitor_dpi();

// Where a window given a logical position goes, in physical pixels: scaled
// by the primary monitor's DPI (the one the position was worked out on), or
// taken as it is when no monitor is known.
[[nodiscard]] POINT physical_position(LogicalPosition position, std::optional<UINT> dpi);

class NativeWindow {
public:
    using CloseRequested = std::function<void(const std::string& label)>;
    using QuitRequested = std::function<void()>;

    // The window class's icon; none when `icon` is null. Once per process,
    // before the first window.
    static void set_class_icon(HICON icon);

    [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(WindowSpec description, WebEngine& engine,
                                                                      CloseRequested close_requested,
                                                                      QuitRequested quit_requested);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }
    [[nodiscard]] std::string current_url() const;
    // Whether the offline notice shows in place of the page.
    [[nodiscard]] bool shows_offline_notice() const { return offline_notice_ && offline_notice_->showing(); }
    // Whether the start-up scripts ran in the document shown now (it said so,
    // from the service's origin, and no notice covers it): only then does
    // the page reload itself.
    [[nodiscard]] bool startup_script_ran() const { return page_reloads_itself_ && !shows_offline_notice(); }

    void show();
    void hide();
    void minimise();
    void unminimise();
    void maximise();
    void unmaximise();
    [[nodiscard]] bool is_maximised() const;
    void focus();
    Result<void> reload();
    Result<void> evaluate_script(const std::string& script);
    // Asks the page whether it may be left (leave_question.hpp).
    void ask_to_leave(std::function<void()> let_go);

private:
    NativeWindow(WindowSpec description, CloseRequested close_requested, QuitRequested quit_requested);
    Result<void> build(WebEngine& engine);
    [[nodiscard]] WebViewEvents web_view_events();
    void place_initially();
    void fit_web_view();
    void on_message_from_page(const std::string& source, const std::string& message);
    void on_engine_fault(EngineFault fault);
    void show_page_stopped();
    void fit_page_stopped();
    [[nodiscard]] bool on_key(const KeyPress& key);
    void limit_sizes(MINMAXINFO& limits) const;
    [[nodiscard]] UINT dpi() const;
    [[nodiscard]] bool frameless_resizable() const { return !description_.decorations && description_.resizable; }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

    WindowSpec description_;
    CloseRequested close_requested_;
    QuitRequested quit_requested_;
    PageNavigation navigation_;
    HWND window_ = nullptr;
    std::unique_ptr<WebView> view_;
    std::unique_ptr<OfflineNotice> offline_notice_;  // with offline_notice only
    std::unique_ptr<LeaveQuestion> leave_question_;  // once asked
    RecoveryBudget recoveries_;
    // The window's own words when its page stopped working, under the web
    // view (which covers them while it lives); null until needed.
    HWND page_stopped_ = nullptr;
    // The document showing said its start-up scripts ran (window_keys.hpp).
    bool page_reloads_itself_ = false;
    int band_ = -1;  // the top band painted now; -1 before the first fit
    bool frame_over_band_ = false;
};

}  // namespace nimbra::platform::win32
