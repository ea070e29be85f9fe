// nimbra.exe: Nimbra with the WebView2 engine. Without the WebView2 Runtime
// it says so in a message box and ends with status 1.
#include <filesystem>

#include "build_settings.hpp"
#include "main/windows/composition.hpp"
#include "platform/win32/known_folders.hpp"
#include "platform/win32/webview2/runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"

namespace {

using namespace nimbra;
using namespace nimbra::platform::win32;

// The web views' profile (the page's storage, caches): this user's local
// application data, since the default beside the executable may not be
// writable and caches have no business roaming with the user's profile.
std::filesystem::path user_data_folder() {
    const auto local = local_app_data_folder();
    const auto base = local ? *local : std::filesystem::temp_directory_path();
    return base / build::identifier / L"WebView2";
}

}  // namespace

int main() {
    return main_windows::run_nimbra([]() -> Result<std::unique_ptr<WebEngine>> {
        auto loader = webview2::runtime_or_report();
        if (!loader) return loader.error();
        return std::unique_ptr<WebEngine>(std::make_unique<webview2::WebView2Engine>(*loader, user_data_folder()));
    });
}
