#include "platform/win32/shell/page_navigation.hpp"

#include "platform/page_command_script.hpp"

namespace nimbra::platform::win32 {

std::string page_command_script(const std::vector<std::string>& markers) {
    return platform::page_command_script(
        "if (!window.chrome || !window.chrome.webview) return;\n"
        "  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);",
        markers);
}

PageNavigation::PageNavigation(NavigationHook hook, std::vector<std::string> markers, PageCommand page_command,
                               NewWindowHook new_window_hook)
    : hook_(std::move(hook)),
      markers_(std::move(markers)),
      page_command_(std::move(page_command)),
      new_window_hook_(std::move(new_window_hook)) {}

bool PageNavigation::is_command_address(const std::string& url) const {
    return platform::is_command_address(markers_, url);
}

bool PageNavigation::top_navigation_starting(const TopNavigation& navigation) const {
    if (is_command_address(navigation.url)) return false;
    // A copy: the hook may close this very window.
    const NavigationHook hook = hook_;
    return !hook || hook(navigation.url);
}

bool PageNavigation::frame_navigation_starting(const std::string& url) const { return !is_command_address(url); }

void PageNavigation::new_window_requested(const NewWindowRequest& request) const {
    if (is_command_address(request.url)) return;
    // Copies: either may close this very window.
    if (const NewWindowHook new_window_hook = new_window_hook_) {
        // A script's request without the user's click or key is a popup.
        if (request.user_gesture) new_window_hook(request.url);
        return;
    }
    // The hook may still hand the address on (a link for the browser, say).
    const NavigationHook hook = hook_;
    if (hook) (void)hook(request.url);
}

bool PageNavigation::message_received(const std::string& source, const std::string& message) const {
    const auto request = read_page_command_message(message);
    if (!request) return false;
    // The document must be the one the engine says sent it, and ask for a
    // command address; whose pages may ask is the page command's decision.
    if (request->sender_url != source || !is_command_address(request->url)) return true;
    const PageCommand command = page_command_;
    if (command) command(source, request->url);
    return true;
}

}  // namespace nimbra::platform::win32
