/*
 * Turns a $BROWSER value into argument lists: browser_commands cuts it at colons, split_words
 * breaks each piece into words, and place_address then fills in the address. The order matters,
 * because blanks or quotes in the address arrive too late to split a word.
 */
#include "platform/browser_variable.hpp"

#include <optional>

namespace nimbra::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The words of one command, with quotes and escapes taken out; nothing when
// a quote is left open.
std::optional<std::vector<std::string>> split_words(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (is_blank(c)) {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quotes are looked at, so '' gives an empty word rather than none.
        in_word = true;
        if (c == '\'') {
            const auto end = command.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(command.substr(i + 1, end - i - 1));
            // Leaves `i` on the closing quote for the loop to step over. The word goes on: a'b c'd
            // gives the one word "ab cd".
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= command.size()) return std::nullopt;
                if (command[i] == '"') break;
                // Before any other character the backslash is kept as it stands.
                if (command[i] == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\'))
                    ++i;
                word += command[i];
            }
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// `word` with "%s" replaced by the address and "%%" by "%", in one pass, so
// nothing in the address is read as a placeholder.
std::string place_address(const std::string& word, std::string_view url, bool& placed) {
    std::string result;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
            result.append(url);
            placed = true;
            ++i;
        } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
            // Both signs are consumed, so "%%s" becomes a literal "%s" and does not count as
            // placed.
            result += '%';
            ++i;
        } else {
            result += word[i];
        }
    }
    return result;
}

}  // namespace

std::vector<BrowserCommand> browser_commands(std::string_view browser_variable, std::string_view url) {
    std::vector<BrowserCommand> commands;
    std::size_t start = 0;
    while (start <= browser_variable.size()) {
        auto end = browser_variable.find(':', start);
        if (end == std::string_view::npos) end = browser_variable.size();
        const auto words = split_words(browser_variable.substr(start, end - start));
        // Moved on before the checks below, so a skipped command cannot stall the loop. For "a:b"
        // the starts are 0, 2 and 4, and 4 is past the size of 3.
        start = end + 1;
        if (!words || words->empty()) continue;
        BrowserCommand command;
        bool placed = false;
        command.push_back(place_address(words->front(), url, placed));
        // The address is never the program to run.
        if (placed) continue;
        for (std::size_t i = 1; i < words->size(); ++i) command.push_back(place_address((*words)[i], url, placed));
        // `placed` stays true once an argument held "%s", so the address is not appended a second
        // time.
        if (!placed) command.emplace_back(url);
        commands.push_back(std::move(command));
    }
    return commands;
}

}  // namespace nimbra::platform
