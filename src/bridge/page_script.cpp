#include "bridge/page_script.hpp"

namespace nimbra::bridge {

std::string quote_script_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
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
