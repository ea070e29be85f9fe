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

// The extension's initialization data (a floating reference): `every_page`
// for each page, `one_page` for the page each names.
[[nodiscard]] GVariant* page_scripts_data(const std::vector<PageScript>& every_page,
                                          const std::vector<PageScriptFor>& one_page = {});

// The string a page script sent, when `message` is named `name` and carries
// one; nothing for any other message, or a parameter of another type.
[[nodiscard]] std::optional<std::string> page_message_text(WebKitUserMessage* message, std::string_view name);

}  // namespace nimbra::platform::gtk
