// What the real WebView2 engine, inside the real window shell, tells the
// user when a load or a download does not go as asked: the offline notice's
// line for a certificate or a name that failed, and where a download went
// (or why it failed). The double plays the runtime (downloads written where
// the engine said, over a file that is there, as the runtime does); every
// case ends with the double's own checks.
#include <gtest/gtest.h>
#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/download_names.hpp"
#include "platform/offline_recovery.hpp"
#include "platform/win32/download_notice.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/webview2/runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/message_pump.hpp"
#include "platform/win32/webview2_double/double_client.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/read_file.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {

using namespace std::chrono_literals;
using nimbra::testing::read_file;
using tests::webview2_double::Fields;
using tests::webview2_double::InProcessDouble;
using tests::webview2_double::misuses;
using testing::pump_until;
using testing::settle;

constexpr const char* page = "https://tasks.example/task";
// Where the runtime would put a download by itself.
constexpr const char* runtime_folder = "C:\\Users\\someone\\Downloads\\";

// The download notice of this test (the cases run beside each other, each
// in a process of its own, on one desktop).
HWND own_notice() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) != download_notice_class) return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string window_text(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return to_utf8(text);
}

class WebView2NoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto loader = webview2::load_loader();
        ASSERT_TRUE(loader.has_value()) << loader.error().message;
        control({"reset"});
        webview2::DownloadSettings downloads;
        downloads.folder = [this] { return std::optional<std::filesystem::path>(folder.path()); };
        downloads.actions.open_file = [this](const std::filesystem::path& file) { opened.push_back(file); };
        downloads.actions.show_in_folder = [this](const std::filesystem::path& file) { shown.push_back(file); };
        shell = std::make_unique<Win32Shell>(std::make_unique<webview2::WebView2Engine>(
            *loader, profile.path(), [] { return std::chrono::steady_clock::now(); }, std::move(downloads)));
        base = std::stoi(control({"views"}));
        logged_before = control.log_size();
        WindowSpec description;
        description.label = "main";
        description.url = page;
        description.title = "Nimbra";
        description.inner_size = {800, 600};
        description.decorations = false;
        description.drag_region_origin = "https://tasks.example";
        description.offline_notice = true;
        ASSERT_TRUE(shell->create_window(std::move(description)).has_value());
        ASSERT_TRUE(pump_until([&] { return !lines("document").empty(); })) << "the page never came";
    }

    void TearDown() override {
        shell.reset();
        settle();
        for (const auto& misuse : misuses(control.record(), logged_before)) ADD_FAILURE() << misuse;
        EXPECT_EQ(own_notice(), nullptr) << "a download notice outlived the engine";
        CoUninitialize();
    }

    std::string view() const { return std::to_string(base); }
    std::vector<Fields> lines(const std::string& kind) { return control.lines(kind, base); }

    // Starts a download the runtime would save as `suggested_name` in its
    // own folder; its id, and what the engine set (the download_starting
    // line).
    std::pair<std::string, Fields> download(const std::string& suggested_name, const std::string& content) {
        const std::string id =
            control({"download", view(), "https://tasks.example/files/1", runtime_folder + suggested_name, content});
        for (const auto& line : lines("download_starting"))
            if (line[2] == id) return {id, line};
        ADD_FAILURE() << "no download started: " << id;
        return {id, {}};
    }

    HWND notice() { return own_notice(); }
    std::string notice_line() { return window_text(GetDlgItem(notice(), 100)); }

    nimbra::testing::TempFolder profile;
    nimbra::testing::TempFolder folder;  // the user's Downloads, here
    std::vector<std::filesystem::path> opened;
    std::vector<std::filesystem::path> shown;
    InProcessDouble control;
    std::unique_ptr<Win32Shell> shell;
    int base = 0;
    std::size_t logged_before = 0;
};

// --- the offline notice -----------------------------------------------------

TEST_F(WebView2NoticesTest, TheOfflineNoticeSaysWhenTheCertificateOrTheNameFailedAndOnlyThen) {
    const struct {
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        const char* name;
        std::optional<std::string_view> line;
    } cases[] = {
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, "common name", untrusted_certificate_line},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "expired", untrusted_certificate_line},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, "revoked", untrusted_certificate_line},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, "invalid", untrusted_certificate_line},
        {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "name", name_not_found_line},
        // The network itself: the notice's own words and nothing more.
        {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "cannot connect", std::nullopt},
        {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "disconnected", std::nullopt},
        {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "timeout", std::nullopt},
        {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "unreachable", std::nullopt},
        // The user's own certificate is not the service's.
        {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, "client certificate", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t shown_before = lines("navigate_html").size();
        // A try of the page that fails so (the first, or one from the notice).
        ASSERT_EQ(control({"complete", view(), std::to_string(static_cast<int>(c.status))}), "ok");
        ASSERT_TRUE(pump_until([&] { return lines("navigate_html").size() > shown_before; })) << "no notice";
        const std::string html = lines("navigate_html").back()[2];
        EXPECT_NE(html.find("Couldn't reach the network."), std::string::npos) << "the notice lost its words";
        for (const auto line : {untrusted_certificate_line, name_not_found_line}) {
            const bool expected = c.line == line;
            EXPECT_EQ(html.find(line) != std::string::npos, expected) << line;
        }
        settle();  // the notice's own load
    }
}

// --- downloads --------------------------------------------------------------

TEST_F(WebView2NoticesTest, ASecondDownloadOfTheSameNameGetsANumberAndLeavesTheFirstFileAlone) {
    const auto [first, first_set] = download("report.pdf", "first");
    ASSERT_EQ(first_set.size(), 7u);
    EXPECT_EQ(first_set[4], path_to_utf8(folder.path() / "report.pdf"));
    EXPECT_EQ(first_set[5], "1") << "the runtime's own download flyout shows too";
    EXPECT_EQ(first_set[6], "0") << "the download was cancelled";
    ASSERT_EQ(control({"download_state", view(), first, "completed"}), "ok");
    ASSERT_TRUE(pump_until([&] { return notice() != nullptr; })) << "the user is not told";
    EXPECT_EQ(window_text(notice()), download_saved_title);
    EXPECT_EQ(notice_line(), download_saved_text("report.pdf", path_to_utf8(folder.path())));
    EXPECT_TRUE(IsWindowVisible(notice()));

    const auto [second, second_set] = download("report.pdf", "second");
    ASSERT_EQ(second_set.size(), 7u);
    EXPECT_EQ(second_set[4], path_to_utf8(folder.path() / "report (1).pdf"));
    ASSERT_EQ(control({"download_state", view(), second, "completed"}), "ok");
    ASSERT_TRUE(pump_until([&] { return notice_line().find("report (1).pdf") != std::string::npos; }));
    EXPECT_EQ(read_file(folder.path() / "report.pdf"), "first") << "the first download was overwritten";
    EXPECT_EQ(read_file(folder.path() / "report (1).pdf"), "second");

    // Two at once of one name, neither written yet, and a name that differs
    // only in case from a file there (one file to Windows).
    const auto [third, third_set] = download("notes.txt", "third");
    const auto [fourth, fourth_set] = download("notes.txt", "fourth");
    const auto [fifth, fifth_set] = download("REPORT.PDF", "fifth");
    EXPECT_EQ(third_set.at(4), path_to_utf8(folder.path() / "notes.txt"));
    EXPECT_EQ(fourth_set.at(4), path_to_utf8(folder.path() / "notes (1).txt"));
    EXPECT_EQ(fifth_set.at(4), path_to_utf8(folder.path() / "REPORT (2).PDF"));
    for (const auto& id : {fourth, third, fifth}) ASSERT_EQ(control({"download_state", view(), id, "completed"}), "ok");
    settle();
    EXPECT_EQ(read_file(folder.path() / "notes.txt"), "third");
    EXPECT_EQ(read_file(folder.path() / "notes (1).txt"), "fourth");
    EXPECT_EQ(read_file(folder.path() / "report.pdf"), "first");
    EXPECT_EQ(read_file(folder.path() / "REPORT (2).PDF"), "fifth");
}

TEST_F(WebView2NoticesTest, ASuggestedNameStaysOneFileInTheDownloadsFolder) {
    const struct {
        const char* suggested;  // the last part of the runtime's path
        const char* saved;
    } cases[] = {
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"trailing dot. ", "trailing dot"},
        {"nul.txt", "_nul.txt"},
        {"CON", "_CON"},
        {"", "download"},
        {"Rapport \xc3\xa9t\xc3\xa9.pdf", "Rapport \xc3\xa9t\xc3\xa9.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        const auto [id, set] = download(c.suggested, c.suggested);
        ASSERT_EQ(set.size(), 7u);
        const std::filesystem::path file(to_wide(set[4]));
        EXPECT_EQ(file.parent_path(), folder.path());
        EXPECT_EQ(path_to_utf8(file.filename()), c.saved);
        ASSERT_EQ(control({"download_state", view(), id, "completed"}), "ok");
        EXPECT_EQ(read_file(file), c.suggested) << "not written where the engine said";
    }
    // Nothing landed anywhere but in the folder, one file each.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        EXPECT_TRUE(entry.is_regular_file()) << path_to_utf8(entry.path());
        ++files;
    }
    EXPECT_EQ(files, std::size(cases));
}

TEST_F(WebView2NoticesTest, AnInterruptedDownloadSaysSoAndWhy) {
    // The notice of a download that was saved, which the failures replace.
    const auto [saved, saved_set] = download("saved.txt", "saved");
    ASSERT_EQ(control({"download_state", view(), saved, "completed"}), "ok");
    ASSERT_TRUE(pump_until([&] { return notice() != nullptr; }));
    ASSERT_NE(GetDlgItem(notice(), download_open_button), nullptr);
    const struct {
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
        const char* words;
    } cases[] = {
        {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED, "the connection was lost"},
        {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE, "the disk is full"},
        {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM, "the server's certificate is not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const auto [id, set] = download("report.pdf", "part");
        ASSERT_EQ(control({"download_state", view(), id, "interrupted", std::to_string(static_cast<int>(c.reason))}),
                  "ok");
        ASSERT_TRUE(pump_until([&] { return notice() != nullptr && notice_line() == download_failed_text("report.pdf", c.words); }))
            << "the failure is not told: " << notice_line();
        EXPECT_EQ(window_text(notice()), download_failed_title);
        EXPECT_EQ(GetDlgItem(notice(), download_open_button), nullptr) << "a failed download offers to open";
        EXPECT_EQ(GetDlgItem(notice(), download_folder_button), nullptr);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "report.pdf"));
    }
    SendMessageW(GetDlgItem(notice(), download_close_button), BM_CLICK, 0, 0);
    EXPECT_EQ(notice(), nullptr) << "Close left the notice";
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(shown.empty());
}

// Where the engine cannot say where the file goes, the runtime would save
// it by its own rule, maybe over a file: the download is cancelled instead,
// and the user is told.
TEST_F(WebView2NoticesTest, ADownloadThatCannotBePlacedIsCancelledAndSaysSo) {
    control({"fail", "put_ResultFilePath", "0x80070005"});
    const auto [id, set] = download("report.pdf", "text");
    control({"fail", "put_ResultFilePath", "0"});
    ASSERT_EQ(set.size(), 7u);
    EXPECT_EQ(set[6], "1") << "not cancelled";
    ASSERT_TRUE(pump_until([&] { return notice() != nullptr; })) << "the user is not told";
    EXPECT_EQ(window_text(notice()), download_failed_title);
    EXPECT_EQ(notice_line(),
              download_failed_text("report.pdf", "it could not be saved in " + path_to_utf8(folder.path())));
    // The runtime's end of a cancelled download changes nothing.
    ASSERT_TRUE(pump_until([&] { return !lines("download_state").empty(); }));
    settle();
    EXPECT_EQ(notice_line(),
              download_failed_text("report.pdf", "it could not be saved in " + path_to_utf8(folder.path())));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(WebView2NoticesTest, TheNoticeOpensTheFileOrShowsItInItsFolderAndGoes) {
    for (const int button : {download_folder_button, download_open_button}) {
        const auto [id, set] = download("report.pdf", "text");
        ASSERT_EQ(control({"download_state", view(), id, "completed"}), "ok");
        ASSERT_TRUE(pump_until([&] { return notice() != nullptr; }));
        const std::filesystem::path file(to_wide(set.at(4)));
        HWND clicked = GetDlgItem(notice(), button);
        ASSERT_NE(clicked, nullptr);
        SendMessageW(clicked, BM_CLICK, 0, 0);
        EXPECT_EQ(notice(), nullptr) << "the notice stayed";
        const auto& asked = button == download_open_button ? opened : shown;
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked.back(), file);
    }
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(shown.size(), 1u);
}

// The shell's loop is no dialog's, yet the notice answers a dialog's keys:
// Enter for its default button (Open), Esc to close.
TEST_F(WebView2NoticesTest, TheNoticeAnswersTheKeysOfADialog) {
    const auto [id, set] = download("report.pdf", "text");
    ASSERT_EQ(control({"download_state", view(), id, "completed"}), "ok");
    ASSERT_TRUE(pump_until([&] { return notice() != nullptr; }));
    PostMessageW(GetDlgItem(notice(), download_folder_button), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(pump_until([&] { return notice() == nullptr; })) << "Enter did nothing";
    ASSERT_EQ(opened.size(), 1u) << "Enter is not Open";
    EXPECT_EQ(opened[0], std::filesystem::path(to_wide(set.at(4))));
    EXPECT_TRUE(shown.empty());

    const auto [failed, failed_set] = download("other.pdf", "");
    // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED
    ASSERT_EQ(control({"download_state", view(), failed, "interrupted", "12"}), "ok");
    ASSERT_TRUE(pump_until([&] { return notice() != nullptr; }));
    PostMessageW(GetDlgItem(notice(), download_close_button), WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(pump_until([&] { return notice() == nullptr; })) << "Esc did nothing";
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace nimbra::platform::win32
