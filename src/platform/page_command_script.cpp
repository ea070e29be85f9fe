#include "platform/page_command_script.hpp"

namespace nimbra::platform {
namespace {

// A marker as a JavaScript string literal. Markers are the program's own
// constants ("__nb_" and lower-case letters); anything else is escaped.
std::string script_literal(std::string_view text) {
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'' || byte < 0x20 || byte >= 0x7f) {
            static constexpr char digits[] = "0123456789abcdef";
            literal += "\\x";
            literal += digits[byte >> 4];
            literal += digits[byte & 0x0f];
        } else {
            literal += c;
        }
    }
    return literal + "'";
}

}  // namespace

std::string page_command_script(std::string_view prelude, const std::vector<std::string>& markers) {
    std::string list;
    for (const auto& marker : markers) list += (list.empty() ? "" : ",") + script_literal(marker);
    std::string script = "(function () {\n  ";
    script += prelude;
    script += "\n  if (window !== window.top || !window.navigation) return;\n  var markers = [";
    script += list;
    script += R"JS(];
  window.navigation.addEventListener('navigate', function (e) {
    if (!e.isTrusted || !e.cancelable || e.destination.sameDocument) return;
    var target = e.destination.url;
    for (var i = 0; i < markers.length; i++) {
      if (target.indexOf(markers[i]) !== -1) {
        e.preventDefault();
        post(location.href + '\n' + target);
        return;
      }
    }
  });
})();)JS";
    return script;
}

bool is_command_address(const std::vector<std::string>& markers, std::string_view url) {
    for (const auto& marker : markers)
        if (!marker.empty() && url.find(marker) != std::string_view::npos) return true;
    return false;
}

std::optional<PageCommandMessage> read_page_command_message(std::string_view text) {
    const std::size_t split = text.find('\n');
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view sender = text.substr(0, split);
    const std::string_view url = text.substr(split + 1);
    if (sender.empty() || url.empty() || url.find('\n') != std::string_view::npos) return std::nullopt;
    if (sender.find('\r') != std::string_view::npos || url.find('\r') != std::string_view::npos) return std::nullopt;
    return PageCommandMessage{std::string(sender), std::string(url)};
}

}  // namespace nimbra::platform
