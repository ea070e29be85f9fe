// nimbra.exe as it is, with the tests' web engine instead of WebView2 (whose
// runtime Wine lacks), so that a start can run to its main window under
// Wine. Only the tests build and run it.
#include "main/windows/composition.hpp"
#include "platform/win32/engine/test_engine.hpp"

int main() {
    using namespace nimbra;
    return main_windows::run_nimbra([]() -> Result<std::unique_ptr<platform::win32::WebEngine>> {
        return std::unique_ptr<platform::win32::WebEngine>(std::make_unique<platform::win32::testing::TestEngine>());
    });
}
