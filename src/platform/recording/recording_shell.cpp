#include "platform/recording/recording_shell.hpp"

namespace nimbra::platform {

std::vector<std::string> RecordingShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingShell::opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

std::vector<InstallerStart> RecordingShell::installer_starts() const {
    std::lock_guard lock(mutex_);
    return installer_starts_;
}

std::optional<RecordedWindow> RecordingShell::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> RecordingShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

bool RecordingShell::cleaned_up() const {
    std::lock_guard lock(mutex_);
    return cleaned_up_;
}

void RecordingShell::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingShell::forget_windows() {
    std::map<std::string, RecordedWindow> windows;
    std::vector<std::function<void()>> cleanups;
    {
        std::lock_guard lock(mutex_);
        windows.swap(windows_);
        cleanups.swap(exit_cleanups_);
    }
}

void RecordingShell::add_window(const std::string& label, const std::string& url) {
    std::lock_guard lock(mutex_);
    RecordedWindow window;
    window.description.label = label;
    window.description.url = url;
    window.current_url = url;
    windows_[label] = std::move(window);
}

void RecordingShell::set_current_url(const std::string& label, const std::string& url) {
    std::lock_guard lock(mutex_);
    windows_.at(label).current_url = url;
}

bool RecordingShell::navigate(const std::string& label, const std::string& url) {
    NavigationHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = windows_.at(label).description.navigation_hook;
    }
    // The hook runs unlocked: it calls back into the shell.
    const bool proceed = !hook || hook(url);
    if (proceed) {
        std::lock_guard lock(mutex_);
        if (const auto it = windows_.find(label); it != windows_.end()) it->second.current_url = url;
    }
    return proceed;
}

Result<void> RecordingShell::record(const std::string& operation, const std::string& argument,
                                    bool needs_window) {
    calls_.push_back(operation + " " + argument);
    if (failing.contains(operation)) return fail(operation + " failed");
    if (needs_window && !windows_.contains(argument)) return fail("no window labelled " + argument);
    return {};
}

Result<int> RecordingShell::run(RunHooks run_hooks) {
    hooks = std::move(run_hooks);
    if (hooks.setup) hooks.setup();
    std::lock_guard lock(mutex_);
    return exit_code_.value_or(0);
}

Result<void> RecordingShell::create_window(WindowSpec description) {
    std::lock_guard lock(mutex_);
    auto recorded = record("create_window", description.label, false);
    if (!recorded) return recorded;
    if (windows_.contains(description.label)) return fail("a window labelled " + description.label + " exists");
    RecordedWindow window;
    window.current_url = description.url;
    window.visible = description.visible;
    window.focused = description.visible && description.focus_on_show;
    window.description = std::move(description);
    windows_[window.description.label] = std::move(window);
    return {};
}

bool RecordingShell::has_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

std::vector<std::string> RecordingShell::window_labels() {
    std::lock_guard lock(mutex_);
    calls_.push_back("window_labels ");
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
}

std::optional<std::string> RecordingShell::current_url(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.current_url;
}

#define NIMBRA_WINDOW_REQUEST(name, effect)                         \
    Result<void> RecordingShell::name(const std::string& label) {   \
        std::lock_guard lock(mutex_);                               \
        auto recorded = record(#name, label, true);                 \
        if (!recorded) return recorded;                             \
        auto& w = windows_.at(label);                               \
        effect;                                                     \
        return {};                                                  \
    }

NIMBRA_WINDOW_REQUEST(show, w.visible = true)
NIMBRA_WINDOW_REQUEST(hide, w.visible = false; w.focused = false)
NIMBRA_WINDOW_REQUEST(minimise, w.minimised = true)
NIMBRA_WINDOW_REQUEST(unminimise, w.minimised = false)
NIMBRA_WINDOW_REQUEST(maximise, w.maximised = true)
NIMBRA_WINDOW_REQUEST(unmaximise, w.maximised = false)
NIMBRA_WINDOW_REQUEST(focus, for (auto& [other_label, other] : windows_) other.focused = false;
                      w.focused = true)
#undef NIMBRA_WINDOW_REQUEST

Result<bool> RecordingShell::is_maximised(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto recorded = record("is_maximised", label, true);
    if (!recorded) return fail(recorded.error().message);
    return windows_.at(label).maximised;
}

Result<void> RecordingShell::close(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto recorded = record("close", label, true);
    if (!recorded) return recorded;
    windows_.erase(label);
    return {};
}

Result<void> RecordingShell::evaluate_script(const std::string& label, const std::string& script) {
    std::lock_guard lock(mutex_);
    auto recorded = record("evaluate_script", label, true);
    if (!recorded) return recorded;
    windows_.at(label).scripts.push_back(script);
    return {};
}

std::optional<Monitor> RecordingShell::primary_monitor() {
    std::lock_guard lock(mutex_);
    return monitor;
}

void RecordingShell::run_on_main_thread(std::function<void()> work) { work(); }

Result<void> RecordingShell::request_exit(int code) {
    {
        std::lock_guard lock(mutex_);
        auto recorded = record("request_exit", std::to_string(code), false);
        if (!recorded) return recorded;
        exit_code_ = code;
    }
    run_exit_cleanups();
    return {};
}

void RecordingShell::cleanup_before_exit() {
    run_exit_cleanups();
    std::lock_guard lock(mutex_);
    calls_.push_back("cleanup_before_exit ");
    cleaned_up_ = true;
    for (auto& [label, window] : windows_) window.visible = false;
}

void RecordingShell::add_exit_cleanup(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    exit_cleanups_.push_back(std::move(work));
}

void RecordingShell::run_exit_cleanups() {
    std::vector<std::function<void()>> cleanups;
    {
        std::lock_guard lock(mutex_);
        cleanups.swap(exit_cleanups_);
    }
    for (auto& cleanup : cleanups) cleanup();
}

Result<void> RecordingShell::open_in_browser(const std::string& url) {
    std::lock_guard lock(mutex_);
    auto recorded = record("open_in_browser", url, false);
    if (!recorded) return recorded;
    opened_urls_.push_back(url);
    return {};
}

std::optional<std::filesystem::path> RecordingShell::roaming_data_folder() {
    std::lock_guard lock(mutex_);
    return roaming_folder;
}

Result<void> RecordingShell::start_installer(const std::filesystem::path& file,
                                             const std::string& parameters) {
    std::lock_guard lock(mutex_);
    auto recorded = record("start_installer", file.string(), false);
    if (!recorded) return recorded;
    installer_starts_.push_back({file, parameters});
    return {};
}

bool RecordingShell::can_start_installers() {
    std::lock_guard lock(mutex_);
    return installers_supported;
}

}  // namespace nimbra::platform
