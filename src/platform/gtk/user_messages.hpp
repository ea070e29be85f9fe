#pragma once
// The UI's half of the page messages (page_messages.hpp): the scripts it
// hands the web-process extension, and reading what they send.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/page_messages.hpp"

namespace nimbra::platform::gtk {

// The extension's initialization data for `scripts` (a floating reference).
[[nodiscard]] GVariant* page_scripts_data(const std::vector<PageScript>& scripts);

// The string a page script sent, when `message` is named `name` and carries
// one; nothing for any other message, or a parameter of another type.
[[nodiscard]] std::optional<std::string> page_message_text(WebKitUserMessage* message, std::string_view name);

}  // namespace nimbra::platform::gtk
