/*
 * Checks the shell hand-offs on two levels: the address conversion through tables of input and
 * output, and the launches by starting real programs and comparing what those programs recorded. A
 * launched program runs in another process, so a launch test prepares its folder or recorder,
 * starts the program, and polls with wait_for until the record is there. The browser setting, the
 * package's registration and registry record, and the current directory outlive a single call.
 * That is why the rows of a table run one after another inside one test, and why old package
 * records are cleared before a new one is awaited.
 */
#include "platform/win32/shell_execute.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/recording_browser.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"
#include "support/read_file.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {

using namespace std::chrono_literals;
using nimbra::testing::read_file;

// What a browser, an installer or a package started through the shell
// leaves behind arrives a little later, from another process: wait for it,
// boundedly.
template <typename Probe>
auto wait_for(Probe probe) -> decltype(probe()) {
    // Bounds the time between probes on a clock that does not jump when the system time is set. A
    // probe that itself blocks is not interrupted.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        // The probe runs before the clock is looked at, so it runs at least once, and on a timeout
        // its last false or empty result is returned. Callers have to check that result before
        // they use it.
        auto found = probe();
        if (found || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(100ms);
    }
}

// Anchored to the test executable and not to the current directory, which WorkingFolder changes.
std::filesystem::path built_beside_tests(const wchar_t* name) {
    return Win32Process().executable_path().value().parent_path() / name;
}

TEST(BrowserAddress, IsTheHttpAddressWithItsSchemeLoweredAndCommandLineBreakersEncoded) {
    // Each byte outside the allowed set becomes its own escape, so the two UTF-8 bytes C3 A4 give
    // %C3%A4. Escapes already present stay as they are: %2F must not become %252F. Only the scheme
    // is lowered; the host and path keep their case.
    const struct {
        std::string url;
        std::wstring address;
    } cases[] = {
        {"https://example.com/", L"https://example.com/"},
        {"http://127.0.0.1:8080/a?b=c#d", L"http://127.0.0.1:8080/a?b=c#d"},
        {"HTTPS://Example.COM/Path", L"https://Example.COM/Path"},
        {"hTtP://x", L"http://x"},
        {"https://example.com/a b?q=\"x\" y#<f>`", L"https://example.com/a%20b?q=%22x%22%20y#%3Cf%3E%60"},
        {"https://example.com/a\tb\nc\x7F", L"https://example.com/a%09b%0Ac%7F"},
        {"https://example.com/\xC3\xA4\xE4\xBD\xA0", L"https://example.com/%C3%A4%E4%BD%A0"},
        {"https://example.com/p%2Fq?a=%26%3D%25&b=%20%22", L"https://example.com/p%2Fq?a=%26%3D%25&b=%20%22"},
    };
    for (const auto& c : cases) {
        const auto address = browser_address(c.url);
        // ASSERT leaves the whole test here, which keeps the next line from dereferencing a failed
        // result.
        ASSERT_TRUE(address) << c.url << ": " << address.error().message;
        EXPECT_EQ(*address, c.address) << c.url;
    }
}

TEST(BrowserAddress, AnythingButAnAbsoluteHttpAddressIsRefused) {
    // Many rows are near misses: a missing slash, a scheme that merely begins with http, a leading
    // space, a drive letter that could pass for a scheme.
    for (const std::string url :
         {"", "https", "https:", "https://", "https:example.com", "https:/example.com", "//example.com/",
          "/relative/path", "example.com", "file:///C:/windows/notepad.exe", "file://server/share",
          "javascript:alert(1)", "C:\\windows\\notepad.exe", "notepad.exe", "ftp://example.com/",
          "httpx://example.com/", " https://example.com/", "mailto:someone@example.com", "ms-settings:display"}) {
        const auto address = browser_address(url);
        ASSERT_FALSE(address) << url;
        EXPECT_EQ(address.error().kind, ErrorKind::invalid_input) << url;
        EXPECT_NE(address.error().message.find(url), std::string::npos) << address.error().message;
    }
}

// One case for the table: the browser setting is the prefix's, shared by
// every process of the run.
TEST(OpenInBrowser, HandsExactlyTheAddressToTheBrowserAndRunsNothingForAnythingElse) {
    RecordingBrowser browser;
    ASSERT_TRUE(browser.available()) << "this test needs Wine's browser hand-off";

    // Wine's own URL handling turns an escaped unreserved character (%41,
    // %7E) into the character, an equivalent address; escapes of reserved
    // characters, which carry meaning, arrive untouched.
    const struct {
        std::string url;
        std::optional<std::string> arrives;  // none: refused, nothing runs
    } cases[] = {
        {"file:///C:/windows/system32/notepad.exe", std::nullopt},
        {"https://example.com/", "https://example.com/"},
        {"javascript:alert(document.cookie)", std::nullopt},
        {"http://127.0.0.1:47999/callback?code=4/0Ab-x_y~z&state=a1b2",
         "http://127.0.0.1:47999/callback?code=4/0Ab-x_y~z&state=a1b2"},
        {"C:\\windows\\system32\\notepad.exe", std::nullopt},
        {"https://example.com/My Files/a b.html?q=\"quoted\" text#part two",
         "https://example.com/My%20Files/a%20b.html?q=%22quoted%22%20text#part%20two"},
        {"notepad.exe", std::nullopt},
        {"https://example.com/p%2Fq?next=%2Fhome%3Fa%3D1%26b%3D2&pct=%25&sp=%20&q=%22",
         "https://example.com/p%2Fq?next=%2Fhome%3Fa%3D1%26b%3D2&pct=%25&sp=%20&q=%22"},
        {"https://example.com/\" --new-window \"https://evil.example/",
         "https://example.com/%22%20--new-window%20%22https://evil.example/"},
        // The host's case is Wine's to change (host names have none).
        {"HTTPS://example.com/Upper/Case", "https://example.com/Upper/Case"},
        {"https://example.com/\xC3\xA4?w=\xE4\xBD\xA0", "https://example.com/%C3%A4?w=%E4%BD%A0"},
    };
    std::string expected;
    for (const auto& c : cases) {
        const auto opened = open_in_browser(c.url);
        // A refused row adds nothing to the expected text and does not wait. That nothing ran is
        // proved only by the comparison in a later accepted row, so the table has to end with an
        // accepted one.
        if (!c.arrives) {
            ASSERT_FALSE(opened) << c.url;
            EXPECT_EQ(opened.error().kind, ErrorKind::invalid_input) << c.url;
            continue;
        }
        ASSERT_TRUE(opened) << c.url << ": " << opened.error().message;
        expected += *c.arrives + "\n";
        // Each address before the next: the browsers start one by one, and
        // a refused one run after all would show up here, before the next.
        const auto arrived = wait_for([&] {
            auto text = browser.received();
            // Shorter text means the browser is still on its way. Length is tested, not equality,
            // so that wrong text of sufficient length ends the wait at once and shows up in the
            // comparison below instead of as a timeout.
            return text.size() >= expected.size() ? std::optional(text) : std::nullopt;
        });
        ASSERT_TRUE(arrived) << c.url << " never reached the browser; got: " << browser.received();
        ASSERT_EQ(*arrived, expected) << c.url;
    }
}

// The installer's own record, "parameters\nmode\nworking folder", once it
// has written it.
std::optional<std::string> installer_record(const std::filesystem::path& folder) {
    const auto file = folder / "parameters.txt";
    if (!std::filesystem::exists(file)) return std::nullopt;
    const auto bytes = read_file(file);
    // The file is read as UTF-16, two bytes to a wchar_t: 10 bytes make 5 characters. Copying the
    // bytes avoids reading them through a pointer of another type.
    std::wstring text(bytes.size() / 2, L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return to_utf8(text);
}

// The working folder the installer reports is ours: none was given, so it
// inherits the caller's, not its own folder's.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) {
        // Saved before the change, because the destructor returns to it. The current directory
        // belongs to the whole process, so objects of this class must nest and not overlap between
        // threads.
        GetCurrentDirectoryW(MAX_PATH, old_);
        SetCurrentDirectoryW(folder.c_str());
    }
    ~WorkingFolder() { SetCurrentDirectoryW(old_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    [[nodiscard]] static std::string current() {
        wchar_t folder[MAX_PATH] = {};
        // Asked of Windows, not taken from the path given, so that the comparison uses the
        // spelling Windows holds for the folder.
        GetCurrentDirectoryW(MAX_PATH, folder);
        return to_utf8(folder);
    }

private:
    wchar_t old_[MAX_PATH] = {};
};

TEST(StartInstaller, AnNsisInstallerRunsFromItsWorkFolderWithExactlyTheParameters) {
    const struct {
        std::string parameters;
        std::string mode;
    } cases[] = {
        {"/P /R /UPDATE /ARGS", "passive"},
        {"/S /R /UPDATE /ARGS", "silent"},
        {"/P /R /UPDATE /ARGS \"My Files\" \"/hidden\" --plain \"say \\\"hi\\\"\" /NCRC", "passive"},
    };
    for (const auto& c : cases) {
        nimbra::testing::TempFolder temp;
        const auto folder = temp.path() / "Nimbra-1.1.0-updater-a1B2c3";
        std::filesystem::create_directory(folder);
        const auto installer = folder / "Nimbra-1.1.0-installer.exe";
        // A fresh copy in a fresh folder for each row, so a record written by an earlier row
        // cannot be mistaken for this one's.
        std::filesystem::copy_file(built_beside_tests(L"recording-installer.exe"), installer);
        const auto elsewhere = temp.path() / "caller";
        std::filesystem::create_directory(elsewhere);
        // Declared after temp and therefore destroyed first: Windows does not delete a directory
        // that is still a process's current one.
        const WorkingFolder working(elsewhere);

        const auto started = start_installer(installer, c.parameters);
        ASSERT_TRUE(started) << started.error().message;
        const auto record = wait_for([&] { return installer_record(folder); });
        ASSERT_TRUE(record) << c.parameters << ": the installer never ran";
        EXPECT_EQ(*record, c.parameters + "\n" + c.mode + "\n" + WorkingFolder::current());
        // The installer ends on its own; its file may stay open a moment.
        wait_for([&] {
            // With an error code, a refused deletion is a plain false, which wait_for takes as
            // "not yet". The throwing overload would end the test on the first try.
            std::error_code ignored;
            return std::filesystem::remove(installer, ignored);
        });
    }
}

constexpr const wchar_t* package_record_key = L"Software\\Brightmoor Works\\Recording package";

std::optional<std::string> package_record() {
    wchar_t value[4096] = {};
    // Counted in bytes: 8192 less 2 is 8190, which leaves the last character of the zeroed buffer
    // as a terminator. A missing value, another type or a longer text all end as no record.
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, package_record_key, L"received", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return to_utf8(value);
}

// msiexec run to its end; it answers 1618 while another install still runs.
DWORD run_msiexec(const std::wstring& arguments) {
    // Up to 120 pauses of 500 ms, so about 60 s of waiting besides the time msiexec itself takes.
    for (int attempt = 0; attempt < 120; ++attempt) {
        // Built anew for each attempt, since CreateProcessW may write into the command line it is
        // given.
        std::wstring command = L"msiexec.exe " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // A failed start returns its Windows error code the same way as an exit status, so
        // comparing with ERROR_SUCCESS covers both.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return GetLastError();
        // No time limit here, so the arguments must keep msiexec from asking anything; both
        // callers pass /qn.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        if (status != ERROR_INSTALL_ALREADY_RUNNING) return status;
        std::this_thread::sleep_for(500ms);
    }
    return ERROR_INSTALL_ALREADY_RUNNING;
}

// One case for the table: the installs share the package's registration.
TEST(StartInstaller, AnMsiPackageIsInstalledByMsiexecFromTheSystemFolderWithExactlyTheParameters) {
    const auto system_root = Win32Process().environment("SYSTEMROOT");
    ASSERT_TRUE(system_root);
    const std::filesystem::path msiexec = to_wide(*system_root + "\\System32\\msiexec.exe");
    const struct {
        std::string mode;
        std::string ui_level;  // what msiexec makes of the mode
    } cases[] = {{"/passive", "3"}, {"/quiet", "2"}};
    for (const auto& c : cases) {
        nimbra::testing::TempFolder temp;
        const auto folder = temp.path() / "Nimbra-1.1.0-updater-Z9y8X7";
        std::filesystem::create_directory(folder);
        const auto package = folder / "Nimbra-1.1.0-installer.msi";
        std::filesystem::copy_file(built_beside_tests(L"recording-package.msi"), package);
        const auto quoted_package = L"\"" + package.native() + L"\"";
        run_msiexec(L"/x " + quoted_package + L" /qn");  // left over from an interrupted run
        // Without this a record left by an earlier run would satisfy the wait below before the new
        // install had written anything.
        RegDeleteKeyW(HKEY_CURRENT_USER, package_record_key);

        const auto package_text = path_to_utf8(package);
        const auto started = start_installer(
            msiexec, "/i " + package_text + " " + c.mode + " /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
        ASSERT_TRUE(started) << started.error().message;
        const auto record = wait_for(package_record);
        ASSERT_TRUE(record) << c.mode << ": the package was never installed";
        // For the first row this is the package path followed by "|True||3".
        EXPECT_EQ(*record, package_text + "|True||" + c.ui_level);

        // The record can appear while the installing msiexec is still finishing. The repeat on
        // 1618 lets the uninstall wait its turn.
        EXPECT_EQ(run_msiexec(L"/x " + quoted_package + L" /qn"), DWORD{ERROR_SUCCESS});
        EXPECT_FALSE(package_record()) << "the package did not uninstall";
    }
}

TEST(StartInstaller, AMissingInstallerIsAnErrorThatNamesIt) {
    nimbra::testing::TempFolder temp;
    // The folder exists and only the file is absent, so the error has to come from the installer
    // itself.
    const auto missing = temp.path() / "Nimbra-1.1.0-installer.exe";
    const auto started = start_installer(missing, "/P /R /UPDATE /ARGS");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, ErrorKind::not_found) << started.error().message;
    EXPECT_NE(started.error().message.find(path_to_utf8(missing)), std::string::npos) << started.error().message;
}

}  // namespace
}  // namespace nimbra::platform::win32
