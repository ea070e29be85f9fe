#include "platform/win32/shell/page_navigation.hpp"

#include <algorithm>

namespace nimbra::platform::win32 {
namespace {

constexpr std::string_view announcement = "navigate:";
// A page that announces without navigating must not grow the list for ever.
constexpr std::size_t most_announced = 64;

}  // namespace

const char* own_navigation_script() {
    return R"JS((function () {
  if (!window.navigation || !window.chrome || !window.chrome.webview) return;
  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);
  window.navigation.addEventListener('navigate', function (e) {
    post('navigate:' + e.destination.url);
  }, true);
})();)JS";
}

PageNavigation::PageNavigation(NavigationHook hook, CommandAddress command_address)
    : hook_(std::move(hook)), command_address_(std::move(command_address)) {}

bool PageNavigation::is_command_address(const std::string& url) const {
    return command_address_ && command_address_(url);
}

bool PageNavigation::take(const std::string& url) {
    const auto found = std::find(announced_.begin(), announced_.end(), url);
    if (found == announced_.end()) return false;
    announced_.erase(found);
    return true;
}

bool PageNavigation::top_navigation_starting(const TopNavigation& navigation) {
    if (is_command_address(navigation.url) && (navigation.redirect || !take(navigation.url))) return false;
    // A copy: the hook may close this very window.
    const NavigationHook hook = hook_;
    return !hook || hook(navigation.url);
}

bool PageNavigation::frame_navigation_starting(const std::string& url) const { return !is_command_address(url); }

void PageNavigation::new_window_requested(const std::string& url) const {
    // Never a command; the hook may still hand the address on (a link for
    // the browser, say).
    const NavigationHook hook = hook_;
    if (hook && !is_command_address(url)) (void)hook(url);
}

bool PageNavigation::message_received(const std::string& message) {
    if (!message.starts_with(announcement)) return false;
    if (!command_address_) return true;
    if (announced_.size() == most_announced) announced_.pop_front();
    announced_.push_back(message.substr(announcement.size()));
    return true;
}

}  // namespace nimbra::platform::win32
