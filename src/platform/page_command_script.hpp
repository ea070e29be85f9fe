#pragma once
// The page's half of the command bridge, the same on every backend. A page
// asks for a desktop action by navigating its own document to an address
// that carries a command marker. The shell's script in the top-level
// document (the start-up world) sees that navigation through the
// Navigation API's `navigate` event, cancels it, and posts one message to
// the shell: the document's own address and the target. The shell runs the
// command from that message alone, after checking that the engine says it
// came from the top-level document at that very address; every navigation
// to a command address that the engine reports (a frame's, a popup's, a
// redirect, or one that got past the script) is cancelled and never runs.
// Nothing waits for a second event, so the order in which the engine
// delivers the message and the navigation events does not matter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::platform {

// `prelude` runs first inside the script's function and defines `post`, a
// function that sends one text to the shell (it may `return` where the
// channel is missing). A trusted, cancelable, cross-document navigation of
// the top-level document to an address holding one of `markers` is
// cancelled and posted as "<location.href>\n<target>".
[[nodiscard]] std::string page_command_script(std::string_view prelude, const std::vector<std::string>& markers);

// Whether `url` carries one of `markers` anywhere (exact bytes).
[[nodiscard]] bool is_command_address(const std::vector<std::string>& markers, std::string_view url);

// A message of page_command_script: who sent it (the document's own
// address, in its words) and where it wanted to go.
struct PageCommandMessage {
    std::string sender_url;
    std::string url;
};

// The message in `text`, or nothing when `text` is not one (two non-empty
// lines, neither holding another line break).
[[nodiscard]] std::optional<PageCommandMessage> read_page_command_message(std::string_view text);

}  // namespace nimbra::platform
