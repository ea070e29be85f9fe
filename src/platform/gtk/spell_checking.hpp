#pragma once
// Spell checking in the pages' text fields, by WebKit's own checker (Enchant,
// with Debian's hunspell dictionaries), in the languages of the user's locale.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace nimbra::platform::gtk {

// The spell checker's languages from the locale names GLib reads
// (g_get_language_names: LANGUAGE, LC_ALL, LC_MESSAGES, LANG, most preferred
// first): each name without its codeset and modifier ("de_DE.UTF-8@euro" is
// "de_DE"), in order, once each; "C" and "POSIX" name no language. Languages
// without an installed dictionary are the checker's to skip.
[[nodiscard]] std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

// Turns the checker on for every view of `context` in the user's languages;
// leaves it off when the locale names none. Main thread.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace nimbra::platform::gtk
