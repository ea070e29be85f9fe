#include "platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/glib/glib_handles.hpp"
#include "platform/gtk/monitor.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/renderer_fallback.hpp"
#include "platform/xdg/xdg_folders.hpp"

namespace nimbra::platform::gtk {

namespace {

// Every window that sets no icon of its own shows this one.
void set_default_window_icon(const IconPixels& icon) {
    const auto row = static_cast<std::size_t>(icon.size) * 4;
    if (icon.size <= 0 || icon.rgba.size() != row * static_cast<std::size_t>(icon.size)) return;
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    const auto image = glib::adopt(
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, static_cast<int>(row)));
    g_bytes_unref(pixels);
    gtk_window_set_default_icon(image.get());
}

}  // namespace

Result<int> GtkShell::run(RunHooks hooks) {
    // The instance name of the windows' WM_CLASS, and the name GLib's own
    // messages carry.
    g_set_prgname("nimbra");
    g_set_application_name("Nimbra");
    // No arguments reach GTK: the program reads none.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return fail(ErrorKind::io,
                    std::string("cannot open the display ") + (display != nullptr ? display : "(DISPLAY is not set)"));
    }
    // The class of the windows' WM_CLASS; set after the initialisation,
    // which sets its own.
    gdk_set_program_class(application_id_.c_str());
    set_default_window_icon(window_icon_);
    hooks_ = std::move(hooks);
    MainThread::post([this] {
        if (hooks_.setup) hooks_.setup();
    });
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    return exit_code_;
}

NativeWindow* GtkShell::find(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> GtkShell::request(const std::string& label, std::function<void(NativeWindow&)> action) {
    auto carry_out = [this, label, action = std::move(action)]() -> Result<void> {
        NativeWindow* window = find(label);
        if (window == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        action(*window);
        return {};
    };
    if (main_.is_current()) return carry_out();
    MainThread::post([carry_out] { (void)carry_out(); });
    return {};
}

Result<void> GtkShell::create_window(WindowSpec description) {
    return main_.call([this, description = std::move(description)]() mutable -> Result<void> {
        if (windows_.contains(description.label))
            return fail(ErrorKind::invalid_input, "a window labelled " + description.label + " exists");
        const std::string label = description.label;
        // A new window shares the web process of a window that exists (the
        // main window, for a reminder card): starting a process of its own
        // would cost ~150 ms and tens of MiB for each card.
        WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->web_view();
        auto window = NativeWindow::create(
            std::move(description), web_, related, [this, label] { on_close_requested(label); },
            [this] { when_pages_let_go([this] { (void)request_exit(0); }); }, [this, label] { close_now(label); },
            [this, label] { return start_again_without_dmabuf(label); });
        if (!window) return window.error();
        windows_.emplace(label, std::move(*window));
        return {};
    });
}

bool GtkShell::has_window(const std::string& label) {
    return main_.call([this, &label] { return find(label) != nullptr; });
}

std::vector<std::string> GtkShell::window_labels() {
    return main_.call([this] {
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows_) labels.push_back(label);
        return labels;
    });
}

std::optional<std::string> GtkShell::current_url(const std::string& label) {
    return main_.call([this, &label]() -> std::optional<std::string> {
        const NativeWindow* window = find(label);
        if (window == nullptr) return std::nullopt;
        return window->current_url();
    });
}

Result<void> GtkShell::show(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.show(); });
}
Result<void> GtkShell::hide(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.hide(); });
}
Result<void> GtkShell::minimise(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.minimise(); });
}
Result<void> GtkShell::unminimise(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.unminimise(); });
}
Result<void> GtkShell::maximise(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.maximise(); });
}
Result<void> GtkShell::unmaximise(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.unmaximise(); });
}
Result<void> GtkShell::focus(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.focus(); });
}
Result<void> GtkShell::reload(const std::string& label) {
    return request(label, [](NativeWindow& w) { w.reload(); });
}
bool GtkShell::startup_script_ran(const std::string& label) {
    return main_.call([this, &label] {
        const NativeWindow* window = find(label);
        return window != nullptr && window->startup_script_ran();
    });
}
Result<void> GtkShell::evaluate_script(const std::string& label, const std::string& script) {
    return request(label, [script](NativeWindow& w) { w.evaluate_script(script); });
}

Result<bool> GtkShell::is_maximised(const std::string& label) {
    return main_.call([this, &label]() -> Result<bool> {
        const NativeWindow* window = find(label);
        if (window == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        return window->is_maximised();
    });
}

// The window leaves the shell at once (its label is free, lookups miss it);
// the widgets go on the next turn of the loop, because the request may come
// from inside the window's own navigation hook.
void GtkShell::close_now(const std::string& label) {
    auto node = windows_.extract(label);
    if (node.empty()) return;
    std::shared_ptr<NativeWindow> closing(std::move(node.mapped()));
    closing->hide();
    MainThread::post([closing]() mutable { closing.reset(); });
}

Result<void> GtkShell::close(const std::string& label) {
    if (main_.is_current()) {
        if (find(label) == nullptr) return fail(ErrorKind::not_found, "no window labelled " + label);
        close_now(label);
        return {};
    }
    MainThread::post([this, label] { close_now(label); });
    return {};
}

// WebKit reads the variable in this process, once, for its first view:
// only a new start of the program renders without DMA-BUF. A value the user
// set is theirs (and one this fallback set before, inherited, counts so).
bool GtkShell::start_again_without_dmabuf(const std::string& label) {
    if (g_getenv(dmabuf_renderer_variable) != nullptr) return false;
    std::error_code error;
    const auto launcher = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || access(launcher.c_str(), X_OK) != 0) return false;
    std::fprintf(stderr, "%s\n", renderer_fallback_line());
    std::fflush(stderr);
    g_setenv(dmabuf_renderer_variable, "1", TRUE);
    // Not from inside the window's own handler: the restart drops the windows.
    MainThread::post([this, label, launcher] {
        auto restarted = restart_into(launcher);
        // Only when it failed: before the windows went, the window recovers
        // here; after, the program is ending (restart_into asked for it).
        std::fprintf(stderr, "nimbra: cannot start again: %s\n", restarted.error().message.c_str());
        g_unsetenv(dmabuf_renderer_variable);
        if (NativeWindow* window = find(label)) window->recover();
    });
    return true;
}

void GtkShell::on_close_requested(const std::string& label) {
    if (hooks_.close_requested && hooks_.close_requested(label)) return;
    close_now(label);
}

std::optional<Monitor> GtkShell::primary_monitor() {
    return main_.call([] { return primary_physical_monitor(); });
}

void GtkShell::run_on_main_thread(std::function<void()> work) { MainThread::post(std::move(work)); }

void GtkShell::after_first_load(const std::string& label, std::function<void()> work) {
    main_.call([this, &label, &work] {
        if (NativeWindow* window = find(label)) {
            window->after_first_load(std::move(work));
        } else {
            MainThread::post(std::move(work));
        }
    });
}

void GtkShell::add_exit_cleanup(std::function<void()> work) { exit_cleanups_.add(std::move(work)); }

Result<void> GtkShell::request_exit(int code) {
    auto end = [this, code] {
        exit_cleanups_.run_once();
        windows_.clear();
        no_browser_dialog_.close();
        exit_code_ = code;
        if (!loop_running_) std::exit(code);
        gtk_main_quit();
    };
    if (main_.is_current()) {
        end();
    } else {
        MainThread::post(end);
    }
    return {};
}

void GtkShell::when_pages_let_go(std::function<void()> agreed) {
    MainThread::post([this, agreed = std::move(agreed)]() mutable {
        when_let_go_.push_back(std::move(agreed));
        ask_pages();
    });
}

// Asks every page again, also those that let go already: a page may have
// got a handler since. A page whose user stayed is asked anew.
void GtkShell::ask_pages() {
    let_go_.clear();
    stop_answer_timer();
    if (windows_.empty()) {
        pages_let_go();
        return;
    }
    answer_timer_ = g_timeout_add_seconds(static_cast<guint>(page_answer_wait.count()), on_answer_timeout, this);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    for (const auto& label : labels) {
        if (NativeWindow* window = find(label))
            window->ask_to_leave([this, label] { page_let_go(label); }, [this] { stop_answer_timer(); });
    }
}

void GtkShell::page_let_go(const std::string& label) {
    let_go_.push_back(label);
    for (const auto& [open, window] : windows_)
        if (std::find(let_go_.begin(), let_go_.end(), open) == let_go_.end()) return;
    pages_let_go();
}

void GtkShell::pages_let_go() {
    stop_answer_timer();
    auto waiting = std::move(when_let_go_);
    when_let_go_.clear();
    let_go_.clear();
    for (auto& agreed : waiting) agreed();
}

void GtkShell::stop_answer_timer() {
    if (answer_timer_ == 0) return;
    g_source_remove(answer_timer_);
    answer_timer_ = 0;
}

// A page that neither let go nor asked its user in time (a hung script).
gboolean GtkShell::on_answer_timeout(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->answer_timer_ = 0;
    shell->pages_let_go();
    return G_SOURCE_REMOVE;
}

void GtkShell::cleanup_before_exit() {
    main_.call([this] {
        exit_cleanups_.run_once();
        for (auto& [label, window] : windows_) window->hide();
        no_browser_dialog_.close();
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    });
}

Result<void> GtkShell::open_in_browser(const std::string& url) {
    auto opened = open_in_a_browser(url);
    // The user asked for the page: say so rather than fail in silence, and
    // give the address to take elsewhere. The caller still hears the failure.
    if (!opened) MainThread::post([this, url] { no_browser_dialog_.show(url); });
    return opened;
}

std::optional<std::filesystem::path> GtkShell::roaming_data_folder() { return user_data_folder(); }

Result<void> GtkShell::start_installer(const std::filesystem::path&, const std::string&) {
    return fail(ErrorKind::unsupported, "not supported on this system");
}

Result<void> GtkShell::restart_into(const std::filesystem::path& launcher) {
    // Found out first, while the program can still go on as it was.
    if (access(launcher.c_str(), X_OK) != 0)
        return fail(kind_of_errno(errno), "cannot run " + launcher.string() + ": " + std::strerror(errno));
    // The new version starts as the user started this one: what this process
    // set for itself alone (GDK_BACKEND) it decides again, and would
    // otherwise take for the user's choice and hand to the user's browser.
    auto environment = users_environment();
    return main_.call([this, launcher, &environment]() -> Result<void> {
        exit_cleanups_.run_once();
        windows_.clear();
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
        // The instance lock, the instance socket and the display connection
        // are close-on-exec: the exec lets go of them, and the new launcher
        // takes the free lock as the one instance. The new process starts
        // with no signal blocked, whatever this thread blocks.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // Nor does it inherit any other descriptor: the engine's allocator
        // and GLib open some without close-on-exec, and each restart would
        // hand them on. Marked, not closed, so that a failed exec leaves
        // this process as it was.
        (void)close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        const std::string path = launcher.string();
        char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), arguments, environment.get());
        const int error = errno;
        // Nothing of the program is left to show: end as a quit would.
        (void)request_exit(0);
        return fail(kind_of_errno(error), "cannot run " + path + ": " + std::strerror(error));
    });
}

}  // namespace nimbra::platform::gtk
