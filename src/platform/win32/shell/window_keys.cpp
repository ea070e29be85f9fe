/*
 * Sorts a key press into page, reload or quit from its arguments alone; key_press_now supplies the
 * modifiers from the keyboard. Reload is tested before quit, and a rule switched off leaves its
 * key to the page.
 */
#include "platform/win32/shell/window_keys.hpp"

namespace nimbra::platform::win32 {
namespace {

// The high bit says the key is down; the low bit is only its toggle state.
bool held(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

KeyAction key_action(const KeyPress& key, KeyRules rules, bool page_reloads_itself) {
    const bool control = key.control && !key.alt;
    const bool reload = key.virtual_key == VK_F5 || (control && key.virtual_key == 'R');
    if (rules.reload_keys && reload) return page_reloads_itself ? KeyAction::to_page : KeyAction::load_start_address;
    if (rules.quit_key && control && key.virtual_key == 'Q') return KeyAction::quit;
    return KeyAction::to_page;
}

KeyPress key_press_now(UINT virtual_key) {
    return {virtual_key, held(VK_CONTROL), held(VK_MENU), held(VK_SHIFT)};
}

std::string startup_scripts_ran_script() {
    return std::string("if(window.chrome&&window.chrome.webview)window.chrome.webview.postMessage('") +
           std::string(startup_scripts_ran_message) + "');";
}

}  // namespace nimbra::platform::win32
