#include "platform/win32/shell/win32_shell.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/win32/known_folders.hpp"
#include "platform/win32/program_icon.hpp"
#include "platform/win32/shell/window_geometry.hpp"
#include "platform/win32/shell_execute.hpp"

namespace nimbra::platform::win32 {
namespace {

// The class icon lives as long as the process: every window shows it.
HICON window_icon() {
    static UniqueIcon icon = default_window_icon();
    return icon.get();
}

}  // namespace

Win32Shell::Win32Shell(std::unique_ptr<WebEngine> engine) : engine_(std::move(engine)) {
    NativeWindow::set_class_icon(window_icon());
}

Win32Shell::~Win32Shell() { release_windows_and_engine(); }

// Once the loop has ended, while COM is still initialised on this thread:
// the windows, their views and the engine's browser environment go,
// so that the runtime's every object is released before the program ends.
// The hooks go too: they hold the program's handle, which holds this shell.
void Win32Shell::release_windows_and_engine() {
    windows_.clear();
    ending_.clear();
    // Windows closed in the last turns of the loop go now, before the engine.
    main_.run_pending();
    hooks_ = {};
    if (engine_) engine_->release_unused();
}

Result<int> Win32Shell::run(RunHooks hooks) {
    if (!main_.is_current()) return fail(ErrorKind::invalid_input, "the loop runs on the thread that made the shell");
    hooks_ = std::move(hooks);
    main_.post([this] {
        if (hooks_.setup) hooks_.setup();
    });
    loop_running_ = true;
    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    loop_running_ = false;
    release_windows_and_engine();
    if (got < 0) return fail(ErrorKind::io, "the message loop failed");
    return exit_code_;
}

NativeWindow* Win32Shell::find(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

HWND Win32Shell::native_handle(const std::string& label) {
    const NativeWindow* window = find(label);
    return window != nullptr ? window->handle() : nullptr;
}

Result<void> Win32Shell::request(const std::string& label, std::function<Result<void>(NativeWindow&)> action) {
    auto carry_out = [this, label, action = std::move(action)]() -> Result<void> {
        NativeWindow* window = find(label);
        if (window == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        return action(*window);
    };
    if (main_.is_current()) return carry_out();
    main_.post([carry_out] { (void)carry_out(); });
    return {};
}

Result<void> Win32Shell::request(const std::string& label, void (NativeWindow::*action)()) {
    return request(label, [action](NativeWindow& window) -> Result<void> {
        (window.*action)();
        return {};
    });
}

Result<void> Win32Shell::create_window(WindowSpec description) {
    return main_.call([this, description = std::move(description)]() mutable -> Result<void> {
        if (windows_.contains(description.label))
            return fail(ErrorKind::invalid_input, "a window labelled " + description.label + " exists");
        const std::string label = description.label;
        auto window = NativeWindow::create(
            std::move(description), *engine_, [this](const std::string& closing) { on_close_requested(closing); },
            [this] { when_pages_let_go([this] { (void)request_exit(0); }); });
        if (!window) return window.error();
        windows_.emplace(label, std::move(*window));
        return {};
    });
}

bool Win32Shell::has_window(const std::string& label) {
    return main_.call([this, &label] { return find(label) != nullptr; });
}

std::vector<std::string> Win32Shell::window_labels() {
    return main_.call([this] {
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows_) labels.push_back(label);
        return labels;
    });
}

std::optional<std::string> Win32Shell::current_url(const std::string& label) {
    return main_.call([this, &label]() -> std::optional<std::string> {
        const NativeWindow* window = find(label);
        if (window == nullptr) return std::nullopt;
        return window->current_url();
    });
}

bool Win32Shell::startup_script_ran(const std::string& label) {
    return main_.call([this, &label] {
        const NativeWindow* window = find(label);
        return window != nullptr && window->startup_script_ran();
    });
}

Result<void> Win32Shell::show(const std::string& label) { return request(label, &NativeWindow::show); }
Result<void> Win32Shell::hide(const std::string& label) { return request(label, &NativeWindow::hide); }
Result<void> Win32Shell::minimise(const std::string& label) { return request(label, &NativeWindow::minimise); }
Result<void> Win32Shell::unminimise(const std::string& label) { return request(label, &NativeWindow::unminimise); }
Result<void> Win32Shell::maximise(const std::string& label) { return request(label, &NativeWindow::maximise); }
Result<void> Win32Shell::unmaximise(const std::string& label) { return request(label, &NativeWindow::unmaximise); }
Result<void> Win32Shell::focus(const std::string& label) { return request(label, &NativeWindow::focus); }
Result<void> Win32Shell::reload(const std::string& label) {
    return request(label, [](NativeWindow& w) { return w.reload(); });
}
Result<void> Win32Shell::evaluate_script(const std::string& label, const std::string& script) {
    return request(label, [script](NativeWindow& w) { return w.evaluate_script(script); });
}

Result<bool> Win32Shell::is_maximised(const std::string& label) {
    return main_.call([this, &label]() -> Result<bool> {
        const NativeWindow* window = find(label);
        if (window == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        return window->is_maximised();
    });
}

// The window leaves the shell at once (its label is free, lookups miss it)
// and is hidden; it is destroyed on a later turn of the loop, because the
// request may come from inside the window's own navigation hook, an event
// of the very web view that would go.
void Win32Shell::close_now(const std::string& label) {
    auto node = windows_.extract(label);
    if (node.empty()) return;
    std::shared_ptr<NativeWindow> closing(std::move(node.mapped()));
    closing->hide();
    main_.post([closing]() mutable { closing.reset(); });
    // A window that goes holds no question up.
    if (!when_let_go_.empty()) main_.post([this] { check_pages_let_go(); });
}

Result<void> Win32Shell::close(const std::string& label) {
    if (main_.is_current()) {
        if (find(label) == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        close_now(label);
        return {};
    }
    main_.post([this, label] { close_now(label); });
    return {};
}

void Win32Shell::on_close_requested(const std::string& label) {
    if (hooks_.close_requested && hooks_.close_requested(label)) return;
    close_now(label);
}

std::optional<Monitor> Win32Shell::primary_monitor() {
    return main_.call([]() -> std::optional<Monitor> {
        HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
        Monitor answer;
        const RECT& rect = info.rcMonitor;
        answer.rect = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
        answer.scale_factor = scale_for(primary_monitor_dpi().value_or(USER_DEFAULT_SCREEN_DPI));
        // No work area: Windows' task bar is no panel the cards must keep
        // clear of; they are placed by the full rectangle.
        return answer;
    });
}

void Win32Shell::run_on_main_thread(std::function<void()> work) { main_.post(std::move(work)); }

void Win32Shell::add_exit_cleanup(std::function<void()> work) { exit_cleanups_.add(std::move(work)); }

Result<void> Win32Shell::request_exit(int code) {
    auto end = [this, code] {
        exit_cleanups_.run_once();
        exit_code_ = code;
        if (!loop_running_) {
            windows_.clear();
            std::exit(code);
        }
        // The windows leave the shell and the screen now and are destroyed
        // once the loop has ended: the request may come from inside an event
        // of one of their web views (Ctrl+Q, a navigation hook).
        for (auto& [label, window] : windows_) {
            window->hide();
            ending_.push_back(std::move(window));
        }
        windows_.clear();
        PostQuitMessage(0);
    };
    if (main_.is_current()) {
        end();
    } else {
        main_.post(end);
    }
    return {};
}

void Win32Shell::when_pages_let_go(std::function<void()> agreed) {
    main_.post([this, agreed = std::move(agreed)]() mutable {
        when_let_go_.push_back(std::move(agreed));
        ask_pages();
    });
}

// Every page is asked again, also those that let go already: a page may
// have got a handler since. Each window keeps its page's time limit.
void Win32Shell::ask_pages() {
    let_go_.clear();
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    for (const auto& label : labels) {
        if (NativeWindow* window = find(label)) window->ask_to_leave([this, label] { page_let_go(label); });
    }
    check_pages_let_go();
}

void Win32Shell::page_let_go(const std::string& label) {
    let_go_.push_back(label);
    check_pages_let_go();
}

void Win32Shell::check_pages_let_go() {
    if (when_let_go_.empty()) return;
    for (const auto& [label, window] : windows_)
        if (std::find(let_go_.begin(), let_go_.end(), label) == let_go_.end()) return;
    auto waiting = std::exchange(when_let_go_, {});
    let_go_.clear();
    for (auto& agreed : waiting) agreed();
}

void Win32Shell::cleanup_before_exit() {
    main_.call([this] {
        exit_cleanups_.run_once();
        for (auto& [label, window] : windows_) window->hide();
    });
}

Result<void> Win32Shell::open_in_browser(const std::string& url) { return win32::open_in_browser(url); }

std::optional<std::filesystem::path> Win32Shell::roaming_data_folder() { return roaming_app_data_folder(); }

Result<void> Win32Shell::start_installer(const std::filesystem::path& file, const std::string& parameters) {
    return win32::start_installer(file, parameters);
}

}  // namespace nimbra::platform::win32
