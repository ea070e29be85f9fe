#pragma once
// One window's navigation rules, whatever engine draws its page: each
// navigation of the top-level frame is offered to the window's hook before
// it starts, except that a navigation to a command address gets there only
// when the top-level document started it for itself (announced by the
// shell's script through the Navigation API, see own_navigation_script) and
// it is not a redirect hop. Any other navigation to one (a frame's, a new
// window's, a redirect, one a frame forced on the top) is cancelled.

#include <deque>
#include <string>

#include "platform/shell.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

// Announces, from the top-level document, each navigation of its own
// (Navigation API "navigate": fired on the top window only for navigations a
// document of its own origin started, never for a frame's own ones or for
// redirect hops) as the message "navigate:" + the target.
[[nodiscard]] const char* own_navigation_script();

class PageNavigation {
public:
    PageNavigation(NavigationHook hook, CommandAddress command_address);

    [[nodiscard]] bool top_navigation_starting(const TopNavigation& navigation);
    [[nodiscard]] bool frame_navigation_starting(const std::string& url) const;
    void new_window_requested(const std::string& url) const;
    // A message of the top-level document; answers whether it was one of
    // these rules' own.
    bool message_received(const std::string& message);
    // A new document: what the old one announced is void.
    void document_changed() { announced_.clear(); }

    [[nodiscard]] bool has_command_addresses() const { return static_cast<bool>(command_address_); }

private:
    [[nodiscard]] bool is_command_address(const std::string& url) const;
    [[nodiscard]] bool take(const std::string& url);

    NavigationHook hook_;
    CommandAddress command_address_;
    std::deque<std::string> announced_;
};

}  // namespace nimbra::platform::win32
