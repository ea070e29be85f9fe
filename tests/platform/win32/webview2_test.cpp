// The WebView2 engine's failure path, for real under Wine, which has no
// WebView2 Runtime: the loader beside the executable loads and finds none,
// the start reports it once in words a user can act on, and a window asked
// of the engine is refused without leaving anything behind. (Its success
// path needs the runtime; see docs/windows-build.md.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/webview2/runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"

namespace nimbra::platform::win32::webview2 {
namespace {

TEST(WebView2Runtime, TheLoaderBesideTheExecutableLoadsAndFindsNoRuntime) {
    const auto loader = load_loader();
    ASSERT_TRUE(loader.has_value()) << loader.error().message;
    const auto runtime = installed_runtime(*loader);
    ASSERT_FALSE(runtime.has_value()) << "a WebView2 Runtime under Wine: " << *runtime;
    EXPECT_EQ(runtime.error().kind, ErrorKind::not_found);
    EXPECT_EQ(runtime.error().message, "no WebView2 Runtime found (0x80070002)");
}

TEST(WebView2Runtime, AMissingRuntimeIsReportedOnceWithWhereToGetIt) {
    std::vector<std::string> reports;
    std::vector<bool> offers;
    const auto loader = runtime_or_report([&](const std::string& text, bool offer_download) {
        reports.push_back(text);
        offers.push_back(offer_download);
    });
    EXPECT_FALSE(loader.has_value());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(offers.front()) << "the box does not offer the download page";
    EXPECT_NE(reports.front().find("Open the download page in your browser now?"), std::string::npos);
    EXPECT_EQ(reports.front(), missing_runtime_text("no WebView2 Runtime found (0x80070002)"));
    EXPECT_EQ(reports.front().find("Nimbra needs the Microsoft Edge WebView2 Runtime"), 0u);
    EXPECT_NE(reports.front().find(runtime_download_page), std::string::npos);
}

TEST(WebView2Engine, WithoutARuntimeNoWindowIsMade) {
    const auto loader = load_loader();
    ASSERT_TRUE(loader.has_value());
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    Win32Shell shell(std::make_unique<WebView2Engine>(*loader, std::filesystem::path(temp) / L"nimbra-webview2-test"));
    RunHooks hooks;
    hooks.setup = [&] {
        WindowSpec description;
        description.label = "main";
        description.url = "https://tasks.example/task";
        const auto made = shell.create_window(std::move(description));
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().message.rfind("cannot create the WebView2 environment (0x", 0), 0u)
            << made.error().message;
        EXPECT_FALSE(shell.has_window("main"));
        (void)shell.request_exit(3);
    };
    const auto ran = shell.run(std::move(hooks));
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(*ran, 3);
}

}  // namespace
}  // namespace nimbra::platform::win32::webview2
