#include "platform/page_command_script.hpp"

#include <algorithm>
#include <cstdio>

namespace nimbra::platform {
namespace {

// A script string literal of `text`: markers are the program's own
// constants, but a literal must hold whatever it is given.
std::string script_literal(std::string_view text) {
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || c == '<') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            literal += escaped;
        } else {
            literal += c;
        }
    }
    return literal + "'";
}

}  // namespace

std::string page_command_script(std::string_view prelude, const std::vector<std::string>& markers) {
    std::string list;
    for (const auto& marker : markers) {
        if (!list.empty()) list += ", ";
        list += script_literal(marker);
    }
    std::string script = "(function () {\n  ";
    script += prelude;
    script += "\n  var markers = [" + list + "];";
    // Same-document navigations (fragments, pushState) and downloads never
    // leave the page, so they are no command; a navigation the page cannot
    // cancel is one the shell cancels as a navigation.
    script += R"JS(
  if (!window.navigation || markers.length === 0) return;
  navigation.addEventListener('navigate', function (e) {
    if (!e.isTrusted || !e.cancelable || e.destination.sameDocument || typeof e.downloadRequest === 'string') return;
    var url = e.destination.url, marked = false;
    for (var i = 0; i < markers.length; ++i) if (url.indexOf(markers[i]) !== -1) marked = true;
    if (!marked) return;
    e.preventDefault();
    post(location.href + '\n' + url);
  });
})();)JS";
    return script;
}

bool is_command_address(const std::vector<std::string>& markers, std::string_view url) {
    return std::ranges::any_of(markers, [&](const std::string& marker) {
        return !marker.empty() && url.find(marker) != std::string_view::npos;
    });
}

std::optional<PageCommandMessage> read_page_command_message(std::string_view text) {
    const auto split = text.find('\n');
    if (split == std::string_view::npos || text.find('\n', split + 1) != std::string_view::npos) return std::nullopt;
    auto sender = text.substr(0, split);
    auto url = text.substr(split + 1);
    if (sender.empty() || url.empty()) return std::nullopt;
    return PageCommandMessage{std::string(sender), std::string(url)};
}

}  // namespace nimbra::platform
