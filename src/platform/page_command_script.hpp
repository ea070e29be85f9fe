#pragma once
// The page's half of page commands, the same on every backend. A command is
// a navigation of the top-level document to an address that carries one of
// the window's markers. The script, run in the top-level document in a
// script world the page cannot reach, cancels such a navigation in the
// page's own Navigation API `navigate` event and posts it to the shell at
// once, so nothing waits for a later event. That event fires only for
// navigations of the top-level frame that a document of its own origin
// started: not for a frame's own navigations, new windows, redirect hops, or
// a navigation that a cross-origin frame forces on the top. Those reach the
// shell only as navigations, which it cancels without running anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::platform {

// `prelude` runs first inside the script's function and defines `post`, a
// function that sends one text to the shell (it may `return` where the
// channel is missing). For a trusted, cancelable, cross-document navigation
// (no download) whose destination carries one of `markers`, the script
// cancels it and posts read_page_command_message's text: the document's
// own address, a line feed, the destination.
[[nodiscard]] std::string page_command_script(std::string_view prelude, const std::vector<std::string>& markers);

// True when one of `markers` occurs in `url`, exactly as written.
[[nodiscard]] bool is_command_address(const std::vector<std::string>& markers, std::string_view url);

struct PageCommandMessage {
    std::string sender_url;  // the address of the document that navigated
    std::string url;         // where it asked to go
};

// A message of page_command_script: exactly one line feed between two
// non-empty parts. Anything else is no message.
[[nodiscard]] std::optional<PageCommandMessage> read_page_command_message(std::string_view text);

}  // namespace nimbra::platform
