#pragma once
// The small window that tells the user how a download ended: where the file
// went, with buttons to open it or to show it in its folder (Explorer with
// the file selected), or that it failed and why. A window of its own, not
// owned by the main window: it shows while that one is hidden in the tray,
// takes nothing from the page and goes with a click, or with the keys of a
// dialog (Enter, Esc, Tab). One at a time: the latest download's. Main
// thread.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace nimbra::platform::win32 {

inline constexpr const wchar_t* download_notice_class = L"NimbraDownloadNotice";
// The buttons' control ids, for the tests.
inline constexpr int download_open_button = 101;
inline constexpr int download_folder_button = 102;
inline constexpr int download_close_button = IDCANCEL;

// The shell's hand-offs for the buttons: the file's own program
// (ShellExecuteW "open"), and Explorer showing the file selected
// (SHOpenFolderAndSelectItems; the folder alone if that fails).
void open_downloaded_file(const std::filesystem::path& file);
void show_file_in_folder(const std::filesystem::path& file);

struct DownloadNoticeActions {
    std::function<void(const std::filesystem::path&)> open_file = open_downloaded_file;
    std::function<void(const std::filesystem::path&)> show_in_folder = show_file_in_folder;
};

class DownloadNotice {
public:
    explicit DownloadNotice(DownloadNoticeActions actions = {}) : actions_(std::move(actions)) {}
    ~DownloadNotice() { close(); }
    DownloadNotice(const DownloadNotice&) = delete;
    DownloadNotice& operator=(const DownloadNotice&) = delete;

    // "“report (1).pdf” was saved in C:\Users\u\Downloads." with Open and
    // Show in folder.
    void show_saved(const std::filesystem::path& file);
    // "“report.pdf” could not be downloaded: <reason>" with Close only.
    void show_failed(const std::string& file_name, const std::string& reason);
    void close();
    [[nodiscard]] HWND window() const { return window_; }

private:
    void show(const std::string& title, const std::string& text, bool saved);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    DownloadNoticeActions actions_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    std::filesystem::path file_;  // the file it tells of; empty after a failure
    int default_button_ = download_close_button;  // Enter's
};

}  // namespace nimbra::platform::win32
