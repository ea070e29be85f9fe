#include "bridge/page_script.hpp"

namespace nimbra::bridge {
namespace {

bool next_is_digit(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
}

}  // namespace

std::string quote_script_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (const char c = text[i]) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            // A raw NUL would cut the script short where it is handed over
            // as a C string; \0 before a digit would read as an octal escape.
            case '\0': out += next_is_digit(text, i) ? "\\x00" : "\\0"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

void run_page_script(const AppHandle& app, const std::string& script) {
    auto& shell = app.shell();
    if (!shell.has_window(main_window_label)) return;
    (void)shell.evaluate_script(main_window_label, script);
}

}  // namespace nimbra::bridge
