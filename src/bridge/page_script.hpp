#pragma once
// Answers to the page travel as scripts evaluated in the main window, with
// every value spliced in as a single-quoted literal.

#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace nimbra::bridge {

// A single-quoted script string literal whose value is `text`: backslash,
// single quote, CR, LF and NUL are escaped; everything else is copied
// unchanged. The literal never holds a NUL byte.
[[nodiscard]] std::string quote_script_string(std::string_view text);

// Evaluates `script` in the main window without waiting; dropped when there
// is no main window. Any thread.
void run_page_script(const AppHandle& app, const std::string& script);

}  // namespace nimbra::bridge
