#pragma once
// One window's navigation rules, whatever engine draws its page. Each
// navigation of the top-level frame is offered to the window's hook before
// it starts, except a navigation to a command address: the engine reports
// it (as a top-level, frame, redirect or new-window navigation) only when
// the page's own request did not reach the shell's script, so it is
// cancelled and never runs. The top-level document's own requests come as
// messages of the shell's script (platform/page_command_script.hpp) and
// run the window's page command when the engine says the message came from
// the document at the address it names. No rule waits for a second event:
// the outcome is the same in whatever order the engine delivers them.

#include <string>
#include <vector>

#include "platform/shell.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

// The page's half, for the top-level document of a window with command
// markers; its messages go through chrome.webview.postMessage.
[[nodiscard]] std::string page_command_script(const std::vector<std::string>& markers);

class PageNavigation {
public:
    PageNavigation(NavigationHook hook, std::vector<std::string> markers, PageCommand page_command,
                   NewWindowHook new_window_hook = {});

    [[nodiscard]] bool top_navigation_starting(const TopNavigation& navigation) const;
    [[nodiscard]] bool frame_navigation_starting(const std::string& url) const;
    // A request for a new window, which never gets one: never a command;
    // to the new-window hook when there is one, and only when the user
    // asked for it; else to the navigation hook, whose answer is not read.
    void new_window_requested(const NewWindowRequest& request) const;
    // A message of the top-level document, from the document at `source`
    // (the engine's word); answers whether it was one of these rules' own.
    bool message_received(const std::string& source, const std::string& message) const;

    [[nodiscard]] bool has_command_addresses() const { return !markers_.empty(); }

private:
    [[nodiscard]] bool is_command_address(const std::string& url) const;

    NavigationHook hook_;
    std::vector<std::string> markers_;
    PageCommand page_command_;
    NewWindowHook new_window_hook_;
};

}  // namespace nimbra::platform::win32
