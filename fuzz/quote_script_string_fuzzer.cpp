// A quoted literal must never end early: inside the outer quotes there is no
// unescaped quote, backslash, CR, LF or NUL, and reading the escapes back
// gives the original text. "\0" must not be followed by a digit (that would
// be a legacy octal escape); "\x00" is used there.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/page_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string quoted = nimbra::bridge::quote_script_string(text);
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') std::abort();

    std::string unquoted;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '\'' || c == '\r' || c == '\n' || c == '\0') std::abort();
        if (c != '\\') {
            unquoted.push_back(c);
            continue;
        }
        if (i + 2 >= quoted.size()) std::abort();  // an escape that eats the closing quote
        switch (quoted[++i]) {
            case '\\': unquoted.push_back('\\'); break;
            case '\'': unquoted.push_back('\''); break;
            case 'r': unquoted.push_back('\r'); break;
            case 'n': unquoted.push_back('\n'); break;
            case '0':
                if (i + 1 < quoted.size() - 1 && quoted[i + 1] >= '0' && quoted[i + 1] <= '9') std::abort();
                unquoted.push_back('\0');
                break;
            case 'x':
                if (quoted.compare(i + 1, 2, "00") != 0) std::abort();
                unquoted.push_back('\0');
                i += 2;
                break;
            default: std::abort();
        }
    }
    if (unquoted != text) std::abort();
    return 0;
}
