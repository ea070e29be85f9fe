#pragma once
// A web view's page commands (page_command_script.hpp). The shell's
// web-process extension runs the page command script in a script world of
// its own, in the main frame of this view's page only, and the script sends
// each command navigation of the top-level document as a user message the
// moment the document asks for it, cancelling the navigation there. Nothing
// is kept for a later event: a message is a whole command or nothing.
//
// Frames never get the script, a page's own scripts cannot reach its world,
// and the Navigation API's `navigate` event does not fire in the top-level
// document for a frame's navigations, new windows, redirect hops or a
// navigation that a cross-origin frame forces on the top: those reach the UI
// only as policy decisions, which PageNavigation cancels. See
// docs/linux-shell.md.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/user_messages.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

class PageCommands {
public:
    // The extension's script for a page whose commands carry `markers`.
    [[nodiscard]] static PageScript page_script(const std::vector<std::string>& markers);

    // Turns the Navigation API on in the settings of `view` (which must
    // outlive this object) and hands each command message of its page to
    // `page_command`, when the message's address carries one of `markers`
    // and its sender is of the origin of the document the view shows
    // (`committed_uri`): a message that was on its way while another
    // origin's document replaced the sender runs nothing. Main thread.
    PageCommands(WebKitWebView* view, std::vector<std::string> markers, PageCommand page_command,
                 std::function<std::string()> committed_uri);
    ~PageCommands();
    PageCommands(const PageCommands&) = delete;
    PageCommands& operator=(const PageCommands&) = delete;

private:
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);

    WebKitWebView* view_;
    std::vector<std::string> markers_;
    PageCommand page_command_;
    std::function<std::string()> committed_uri_;
};

}  // namespace nimbra::platform::gtk
