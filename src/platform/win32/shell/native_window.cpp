#include "platform/win32/shell/native_window.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cstdio>

#include "common/url.hpp"
#include "platform/page_zoom.hpp"
#include "platform/win32/shell/drag_region.hpp"
#include "platform/win32/shell/page_zoom_keys.hpp"
#include "platform/win32/shell/screen_areas.hpp"
#include "platform/win32/shell/window_background.hpp"
#include "platform/win32/shell/window_geometry.hpp"
#include "platform/win32/shell/window_keys.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32 {
namespace {

constexpr const wchar_t* class_name = L"NimbraWindow";
HICON class_icon = nullptr;

void register_class(WNDPROC procedure) {
    static const bool registered = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hIcon = class_icon;
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // None: the window paints its background itself
        // (window_background.hpp).
        window_class.hbrBackground = nullptr;
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

HMONITOR monitor_at_origin() { return MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL); }

}  // namespace

std::optional<UINT> primary_monitor_dpi() {
    HMONITOR monitor = monitor_at_origin();
    if (monitor == nullptr) return std::nullopt;
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpi_x;
}

POINT physical_position(LogicalPosition position, std::optional<UINT> dpi) {
    const UINT scale_dpi = dpi.value_or(USER_DEFAULT_SCREEN_DPI);
    return {to_physical(position.x, scale_dpi), to_physical(position.y, scale_dpi)};
}

void NativeWindow::set_class_icon(HICON icon) { class_icon = icon; }

NativeWindow::NativeWindow(WindowSpec description, CloseRequested close_requested, QuitRequested quit_requested)
    : description_(std::move(description)),
      close_requested_(std::move(close_requested)),
      quit_requested_(std::move(quit_requested)),
      navigation_(description_.navigation_hook, description_.command_markers, description_.page_command,
                  description_.new_window_hook) {}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(WindowSpec description, WebEngine& engine,
                                                           CloseRequested close_requested,
                                                           QuitRequested quit_requested) {
    if (description.label.empty()) return fail(ErrorKind::invalid_input, "a window needs a label");
    // The engine takes the start-up script as text that a NUL would cut short.
    if (description.startup_script.find('\0') != std::string::npos)
        return fail(ErrorKind::invalid_input, "the start-up script holds a NUL byte");
    std::unique_ptr<NativeWindow> window(
        new NativeWindow(std::move(description), std::move(close_requested), std::move(quit_requested)));
    if (auto built = window->build(engine); !built) return std::move(built).error();
    return window;
}

Result<void> NativeWindow::build(WebEngine& engine) {
    register_class(&NativeWindow::window_procedure);
    const WindowStyles styles = window_styles(description_);
    window_ =
        CreateWindowExW(styles.ex_style, class_name, to_wide(description_.title).c_str(), styles.style, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return fail(ErrorKind::io, "cannot create the window " + description_.label);
    if (description_.transparent) {
        // The whole client area becomes the desktop's to compose: where the
        // page paints nothing, the desktop behind shows.
        const MARGINS whole{-1, -1, -1, -1};
        DwmExtendFrameIntoClientArea(window_, &whole);
    }
    place_initially();

    WebViewSettings settings;
    settings.url = description_.url;
    if (navigation_.has_command_addresses())
        settings.startup_scripts.push_back(page_command_script(description_.command_markers));
    if (!description_.drag_region_origin.empty()) settings.startup_scripts.emplace_back(drag_region_script());
    if (!description_.startup_script.empty()) settings.startup_scripts.push_back(description_.startup_script);
    if (description_.reload_keys) settings.startup_scripts.emplace_back(startup_scripts_ran_script());
    if (description_.zoom_keys) settings.startup_scripts.push_back(zoom_keys_script());
    settings.transparent = description_.transparent;
    // A card (a window that never takes the focus) has no menu of the
    // engine's own: it is the service's card, not a browser.
    settings.context_menu = description_.focus_on_show;
    auto view = engine.create(window_, std::move(settings), web_view_events());
    if (!view) {
        DestroyWindow(window_);
        window_ = nullptr;
        return std::move(view).error();
    }
    view_ = std::move(*view);
    if (description_.offline_notice)
        offline_notice_ = std::make_unique<OfflineNotice>(window_, *view_, description_.url);
    fit_web_view();
    if (description_.visible) show();
    return {};
}

WebViewEvents NativeWindow::web_view_events() {
    WebViewEvents events;
    events.navigation_starting = [this](const TopNavigation& navigation) {
        return navigation_.top_navigation_starting(navigation);
    };
    events.frame_navigation_starting = [this](const std::string& url) {
        return navigation_.frame_navigation_starting(url);
    };
    events.message_received = [this](const std::string& source, const std::string& message) {
        on_message_from_page(source, message);
    };
    events.new_window_requested = [this](const NewWindowRequest& request) {
        navigation_.new_window_requested(request);
    };
    events.document_changed = [this](const std::string&) { page_reloads_itself_ = false; };
    events.load_finished = [this](std::optional<LoadFailure> failure) {
        // A failure that is no stop on purpose leaves the engine's error
        // page (or the offline notice) in place of the page.
        if (failure && *failure != LoadFailure::cancelled) page_reloads_itself_ = false;
        if (offline_notice_) offline_notice_->load_finished(failure);
    };
    events.key_pressed = [this](const KeyPress& key) { return on_key(key); };
    events.engine_failed = [this](EngineFault fault) { on_engine_fault(fault); };
    return events;
}

NativeWindow::~NativeWindow() {
    leave_question_.reset();
    offline_notice_.reset();
    view_.reset();
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

UINT NativeWindow::dpi() const {
    const UINT window_dpi = GetDpiForWindow(window_);
    return window_dpi != 0 ? window_dpi : USER_DEFAULT_SCREEN_DPI;
}

void NativeWindow::place_initially() {
    const WindowStyles styles = window_styles(description_);
    HMONITOR monitor = monitor_at_origin();
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
    if (description_.centered && monitor != nullptr) {
        const UINT window_dpi = primary_monitor_dpi().value_or(dpi());
        const Placement placement =
            fitted_centred(window_size_for(styles, description_.inner_size, window_dpi), work_area(monitor));
        SetWindowPos(window_, nullptr, placement.origin.x, placement.origin.y, placement.size.cx, placement.size.cy,
                     flags);
        return;
    }
    UINT window_dpi = dpi();
    POINT origin{};
    const bool placed = !description_.centered && description_.position;
    if (placed) {
        const auto monitor_dpi = primary_monitor_dpi();
        window_dpi = monitor_dpi.value_or(window_dpi);
        origin = physical_position(*description_.position, monitor_dpi);
    }
    const SIZE size = window_size_for(styles, description_.inner_size, window_dpi);
    SetWindowPos(window_, nullptr, origin.x, origin.y, size.cx, size.cy, placed ? flags : flags | SWP_NOMOVE);
}

void NativeWindow::fit_web_view() {
    const int band = description_.transparent ? 0 : top_band(description_, is_maximised(), dpi());
    if (band != band_) {
        band_ = band;
        frame_over_band_ = extend_frame_over_band(window_, band);
        InvalidateRect(window_, nullptr, TRUE);
    }
    if (!view_) return;
    RECT client{};
    GetClientRect(window_, &client);
    client.top += top_band(description_, is_maximised(), dpi());
    if (client.top > client.bottom) client.top = client.bottom;
    view_->set_bounds(client);
    fit_page_stopped();
}

std::string NativeWindow::current_url() const { return view_ ? view_->current_url() : std::string(); }

void NativeWindow::show() {
    ShowWindow(window_, description_.focus_on_show ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (view_) view_->set_visible(true);
}

// The web view stays visible inside the hidden window: a view told it is
// hidden is throttled, and the page must go on running in the tray.
void NativeWindow::hide() { ShowWindow(window_, SW_HIDE); }

void NativeWindow::minimise() { ShowWindow(window_, description_.focus_on_show ? SW_MINIMIZE : SW_SHOWMINNOACTIVE); }

void NativeWindow::unminimise() {
    // A window minimised from maximised comes back maximised.
    if (IsIconic(window_)) ShowWindow(window_, description_.focus_on_show ? SW_RESTORE : SW_SHOWNOACTIVATE);
}

void NativeWindow::maximise() { ShowWindow(window_, SW_MAXIMIZE); }

void NativeWindow::unmaximise() {
    if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
}

bool NativeWindow::is_maximised() const { return IsZoomed(window_) != FALSE; }

void NativeWindow::focus() {
    if (!description_.focus_on_show) return;
    // Allowed when the user is working with this program, or when the start
    // that handed over lent this process the right (single_instance.cpp).
    SetForegroundWindow(window_);
    if (view_) view_->focus();
}

// The user asks for the page again: the recovery policy starts afresh, and
// a view whose engine failed is made again.
Result<void> NativeWindow::reload() {
    recoveries_.user_retried();
    if (page_stopped_ != nullptr) ShowWindow(page_stopped_, SW_HIDE);
    return view_->navigate(description_.url);
}

// One line on standard error per fault; then a card (a window with no
// notice to show, whose reminder comes again with the next) closes, and a
// page is loaded again, while hidden too, until the policy says enough.
void NativeWindow::on_engine_fault(EngineFault fault) {
    std::fprintf(stderr, "%s\n", engine_fault_line(fault).c_str());
    std::fflush(stderr);
    if (!description_.offline_notice) {
        if (close_requested_) close_requested_(description_.label);
        return;
    }
    switch (recoveries_.on_fault(RecoveryBudget::Clock::now())) {
        case RecoveryAction::reload: (void)view_->navigate(description_.url); return;
        case RecoveryAction::show_notice: show_page_stopped(); return;
    }
}

void NativeWindow::show_page_stopped() {
    if (page_stopped_ == nullptr) {
        page_stopped_ = CreateWindowExW(0, L"STATIC", to_wide(page_stopped_text()).c_str(), WS_CHILD | SS_CENTER, 0, 0, 0, 0,
                                        window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    fit_page_stopped();
    if (page_stopped_ != nullptr) ShowWindow(page_stopped_, SW_SHOWNA);
    // A view that lives shows the notice's page over the window's words.
    if (view_->live()) (void)view_->show_html(page_stopped_html());
}

void NativeWindow::fit_page_stopped() {
    if (page_stopped_ == nullptr) return;
    RECT client{};
    GetClientRect(window_, &client);
    const int height = client.bottom - client.top;
    SetWindowPos(page_stopped_, HWND_BOTTOM, 0, height / 2 - 40, client.right, 80, SWP_NOACTIVATE);
}

Result<void> NativeWindow::evaluate_script(const std::string& script) { return view_->evaluate_script(script); }

void NativeWindow::ask_to_leave(std::function<void()> let_go) {
    if (!leave_question_) leave_question_ = std::make_unique<LeaveQuestion>(window_);
    leave_question_->ask(*view_, std::move(let_go));
}

void NativeWindow::on_message_from_page(const std::string& source, const std::string& message) {
    if (message == startup_scripts_ran_message) {
        // Only a document of the window's own origin has the program's
        // reload keys; and only the one showing now counts.
        page_reloads_itself_ = same_http_origin(source, description_.url) && source == current_url();
        return;
    }
    if (navigation_.message_received(source, message)) return;
    if (const auto step = zoom_step_of_message(message)) {
        if (description_.zoom_keys) view_->set_zoom_factor(next_zoom_level(view_->zoom_factor(), *step));
        return;
    }
    const DragRequest request = drag_request(message);
    if (request == DragRequest::none) return;
    // The document the window shows now decides, and the sender must be it;
    // or the shell's own offline notice shows (in a window whose pages may
    // drag), which offers no other way to move a frameless window.
    const bool notice = !description_.drag_region_origin.empty() && shows_offline_notice();
    if (!notice && (!page_may_drag(current_url(), description_.drag_region_origin) ||
                    !page_may_drag(source, description_.drag_region_origin)))
        return;
    if (request == DragRequest::toggle_maximise) {
        ShowWindow(window_, is_maximised() ? SW_RESTORE : SW_MAXIMIZE);
        return;
    }
    // The system's move loop, as a press on a caption starts it: it moves the
    // window with the pointer until the button goes up. Posted, so that the
    // loop does not run inside the engine's event.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

bool NativeWindow::on_key(const KeyPress& key) {
    switch (key_action(key, {description_.reload_keys, description_.quit_key}, startup_script_ran())) {
        case KeyAction::to_page: return false;
        case KeyAction::load_start_address: (void)reload(); return true;
        case KeyAction::quit:
            if (quit_requested_) quit_requested_();
            return true;
    }
    return false;
}

void NativeWindow::limit_sizes(MINMAXINFO& limits) const {
    HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    const RECT area = work_area(monitor);
    if (description_.min_width || description_.min_height) {
        const SIZE least = least_size_within(
            window_size_for(window_styles(description_),
                            {description_.min_width.value_or(1), description_.min_height.value_or(1)}, dpi()),
            area);
        if (description_.min_width) limits.ptMinTrackSize.x = least.cx;
        if (description_.min_height) limits.ptMinTrackSize.y = least.cy;
    }
    if (frameless_resizable()) {
        // Without a caption Windows would maximise over the whole monitor,
        // task bar and all: the window asks for the work area instead
        // (relative to its monitor, as the message wants it).
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
            const RECT frame = maximised_window(maximised_client(area, auto_hide_task_bars(monitor)),
                                                auto_hide_task_bars(monitor), frame_thickness(dpi()));
            limits.ptMaxPosition = {frame.left - info.rcMonitor.left, frame.top - info.rcMonitor.top};
            limits.ptMaxSize = {frame.right - frame.left, frame.bottom - frame.top};
        }
    }
}

LRESULT CALLBACK NativeWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<NativeWindow*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT NativeWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            if (wparam == TRUE && frameless_resizable()) {
                // Keep the sizing frame on the left, right and bottom; the
                // top one joins the client area (see window_geometry.hpp).
                // Maximised, the frame lies beyond the monitor on every side.
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                RECT& rect = params->rgrc[0];
                if (is_maximised()) {
                    // The work area, whatever rectangle the system chose.
                    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
                    rect = maximised_client(work_area(monitor), auto_hide_task_bars(monitor));
                    return 0;
                }
                const int frame = frame_thickness(dpi());
                rect.left += frame;
                rect.right -= frame;
                rect.bottom -= frame;
                return 0;
            }
            break;
        case WM_NCHITTEST:
            if (frameless_resizable() && !is_maximised()) {
                RECT bounds{};
                GetWindowRect(window_, &bounds);
                const POINT point{GET_X_LPARAM(lparam) - bounds.left, GET_Y_LPARAM(lparam) - bounds.top};
                const LRESULT hit = frame_hit_test(point, {bounds.right - bounds.left, bounds.bottom - bounds.top},
                                                   frame_thickness(dpi()));
                return hit == HTNOWHERE ? HTCLIENT : hit;
            }
            break;
        case WM_GETMINMAXINFO: limit_sizes(*reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
        case WM_ERASEBKGND:
            paint_background(window_, reinterpret_cast<HDC>(wparam), band_, frame_over_band_,
                             description_.transparent);
            return 1;
        case WM_PRINTCLIENT:
            if (lparam & PRF_ERASEBKGND)
                paint_background(window_, reinterpret_cast<HDC>(wparam), band_, frame_over_band_,
                                 description_.transparent);
            return 0;
        case WM_SIZE: fit_web_view(); return 0;
        case WM_MOVE:
        case WM_MOVING:
            // The view's pop-ups (drop-downs, autofill, IME) follow the window.
            if (view_) view_->parent_moved();
            break;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the window's logical size.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            fit_web_view();
            return 0;
        }
        case WM_TIMER:
            if (wparam == OfflineNotice::timer_id && offline_notice_) {
                offline_notice_->on_timer();
                return 0;
            }
            if (wparam == LeaveQuestion::timer_id && leave_question_) {
                leave_question_->on_timer();
                return 0;
            }
            break;
        case WM_MOUSEACTIVATE:
            if (!description_.focus_on_show) return MA_NOACTIVATE;
            break;
        case WM_SETFOCUS:
            if (view_) view_->focus();
            return 0;
        case WM_CLOSE:
            // The shell decides: hidden, closed or left as it is.
            if (close_requested_) close_requested_(description_.label);
            return 0;
        default: break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace nimbra::platform::win32
