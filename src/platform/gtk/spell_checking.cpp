/*
 * Reduces GLib's locale names to a list of distinct languages and gives it to a WebKit context,
 * whose checker is enabled only if the list has entries.
 */
#include "platform/gtk/spell_checking.hpp"

#include <algorithm>

namespace nimbra::platform::gtk {

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> languages;
    for (const auto& name : locale_names) {
        std::string language = name.substr(0, name.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX") continue;
        // "de_DE.UTF-8" and "de_DE" both become "de_DE"; the first keeps its place, so the order
        // of preference holds.
        if (std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(std::move(language));
    }
    return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
    const auto languages = spell_checking_languages(names);
    if (languages.empty()) return;
    std::vector<const gchar*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    // The array ends at this null, and its pointers borrow from `languages`, which must outlive
    // the call.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace nimbra::platform::gtk
