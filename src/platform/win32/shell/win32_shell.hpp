#pragma once
// The Win32 window shell: one top-level window per label, each holding a web
// view of the given engine. Window state lives on the main thread (the one
// that made the shell and runs its loop); other threads reach it through
// MainThread (posted requests, waited-for queries), as the Shell contract
// says.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/exit_cleanups.hpp"
#include "platform/shell.hpp"
#include "platform/win32/shell/main_thread.hpp"
#include "platform/win32/shell/native_window.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

class Win32Shell final : public Shell {
public:
    // The calling thread becomes the main thread. `engine` makes every
    // window's web view.
    explicit Win32Shell(std::unique_ptr<WebEngine> engine);
    ~Win32Shell() override;
    Win32Shell(const Win32Shell&) = delete;
    Win32Shell& operator=(const Win32Shell&) = delete;

    Result<int> run(RunHooks hooks) override;
    Result<void> create_window(WindowSpec description) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> current_url(const std::string& label) override;
    bool startup_script_ran(const std::string& label) override;
    Result<void> show(const std::string& label) override;
    Result<void> hide(const std::string& label) override;
    Result<void> minimise(const std::string& label) override;
    Result<void> unminimise(const std::string& label) override;
    Result<void> maximise(const std::string& label) override;
    Result<void> unmaximise(const std::string& label) override;
    Result<bool> is_maximised(const std::string& label) override;
    Result<void> focus(const std::string& label) override;
    Result<void> close(const std::string& label) override;
    Result<void> reload(const std::string& label) override;
    Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    std::optional<Monitor> primary_monitor() override;
    void run_on_main_thread(std::function<void()> work) override;
    Result<void> request_exit(int code) override;
    void when_pages_let_go(std::function<void()> agreed) override;
    void cleanup_before_exit() override;
    void add_exit_cleanup(std::function<void()> work) override;
    Result<void> open_in_browser(const std::string& url) override;
    std::optional<std::filesystem::path> roaming_data_folder() override;
    Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) override;
    bool can_start_installers() override { return true; }

    // The native window of `label`, for the backend's own parts (the tray
    // shows the main window) and its tests; null when there is none. Main
    // thread only.
    [[nodiscard]] HWND native_handle(const std::string& label);

private:
    // A window request: carried out now on the main thread (its real
    // outcome), else posted (success at once).
    Result<void> request(const std::string& label, std::function<Result<void>(NativeWindow&)> action);
    // The same for an action that cannot fail.
    Result<void> request(const std::string& label, void (NativeWindow::*action)());
    [[nodiscard]] NativeWindow* find(const std::string& label);
    void on_close_requested(const std::string& label);
    void close_now(const std::string& label);
    void release_windows_and_engine();
    void ask_pages();
    void page_let_go(const std::string& label);
    void check_pages_let_go();

    std::unique_ptr<WebEngine> engine_;
    MainThread main_;
    // Main thread only.
    RunHooks hooks_;
    std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
    std::vector<std::unique_ptr<NativeWindow>> ending_;  // gone once the loop ends
    // Asking the pages whether they may be left: what runs once they all
    // did, and the windows whose page did.
    std::vector<std::function<void()>> when_let_go_;
    std::vector<std::string> let_go_;
    bool loop_running_ = false;
    int exit_code_ = 0;
    ExitCleanups exit_cleanups_;  // any thread
};

}  // namespace nimbra::platform::win32
