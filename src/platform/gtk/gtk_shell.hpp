#pragma once
// The GTK 3 + WebKitGTK window shell. Window state lives on the main thread;
// other threads reach it through MainThread (posted requests, waited-for
// queries), as the Shell contract says.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/native_window.hpp"
#include "platform/gtk/no_browser_dialog.hpp"
#include "platform/gtk/web_environment.hpp"
#include "platform/exit_cleanups.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

// A square image of 8-bit RGBA pixels, rows from the top. The bytes must
// outlive the shell (an image built into the program).
struct IconPixels {
    int size = 0;
    std::span<const std::uint8_t> rgba;
};

class GtkShell final : public Shell {
public:
    // `application_id` is the class of every window (WM_CLASS), the name the
    // desktop entry matches them by, and names the web store's folders.
    // `window_icon` is the icon of every window that sets none of its own.
    // `web_extensions` is the folder of the shell's web-process extension
    // (WebEnvironment): without it no page's navigation runs a command.
    explicit GtkShell(std::string application_id, IconPixels window_icon = {},
                      std::filesystem::path web_extensions = {})
        : application_id_(application_id),
          window_icon_(window_icon),
          web_(std::move(application_id), std::move(web_extensions)) {}

    Result<int> run(RunHooks hooks) override;
    Result<void> create_window(WindowSpec description) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> current_url(const std::string& label) override;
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
    bool startup_script_ran(const std::string& label) override;
    Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    std::optional<Monitor> primary_monitor() override;
    void run_on_main_thread(std::function<void()> work) override;
    void after_first_load(const std::string& label, std::function<void()> work) override;
    Result<void> request_exit(int code) override;
    void when_pages_let_go(std::function<void()> agreed) override;
    void cleanup_before_exit() override;
    void add_exit_cleanup(std::function<void()> work) override;
    Result<void> open_in_browser(const std::string& url) override;
    std::optional<std::filesystem::path> roaming_data_folder() override;
    Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) override;
    Result<void> restart_into(const std::filesystem::path& launcher) override;

private:
    // A window request: carried out now on the main thread (its real
    // outcome), else posted (success at once).
    Result<void> request(const std::string& label, std::function<void(NativeWindow&)> action);
    [[nodiscard]] NativeWindow* find(const std::string& label);
    void on_close_requested(const std::string& label);
    void close_now(const std::string& label);
    // The second early crash of a recovering window's web process: starts
    // the program again with WebKit's DMA-BUF renderer off, unless the user
    // chose a value; true when it does.
    bool start_again_without_dmabuf(const std::string& label);
    void ask_pages();
    void page_let_go(const std::string& label);
    void pages_let_go();
    void stop_answer_timer();
    static gboolean on_answer_timeout(gpointer self);

    std::string application_id_;
    IconPixels window_icon_;
    MainThread main_;
    // Main thread only.
    WebEnvironment web_;
    RunHooks hooks_;
    std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
    NoBrowserDialog no_browser_dialog_;
    // While the pages are asked whether they may be left: what runs once
    // they agree, and which windows' pages did.
    std::vector<std::function<void()>> when_let_go_;
    std::vector<std::string> let_go_;
    guint answer_timer_ = 0;
    bool loop_running_ = false;
    int exit_code_ = 0;
    ExitCleanups exit_cleanups_;  // any thread
};

}  // namespace nimbra::platform::gtk
