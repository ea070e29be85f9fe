/*
 * Turns tray entries into a Win32 pop-up menu and a picked command back into its entry.
 * build_popup_menu numbers the items with command_of and entry_of undoes that, so both must see
 * the same entries in the same order. A shortcut that cannot be read only leaves its item without
 * one; an item Windows refuses fails the whole menu.
 */
#include "platform/win32/tray/tray_menu.hpp"

#include <string_view>

#include "common/ascii.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

std::optional<std::string_view> modifier_name(std::string_view part) {
    const std::string lower = ascii_lower(part);
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control") return "Ctrl";
    if (lower == "shift") return "Shift";
    if (lower == "alt" || lower == "option") return "Alt";
    if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") return "Win";
    return std::nullopt;
}

std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return upper;
}

// A letter or digit, upper-cased, or a function key F1 to F24.
std::optional<std::string> key_name(std::string_view part) {
    if (part.size() == 1 && is_ascii_alphanumeric(part[0])) return ascii_upper(part);
    const std::string upper = ascii_upper(part);
    if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F') {
        int number = 0;
        for (char c : std::string_view(upper).substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // "f5" gives "F5"; "F0" and "F25" are out of range, and "F05" is refused for its leading
        // zero. A lone "F" was already taken as a letter above.
        if (number >= 1 && number <= 24 && upper[1] != '0') return upper;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::wstring> accelerator_text(const std::string& accelerator) {
    if (accelerator.empty()) return std::nullopt;
    std::string text;
    std::string_view rest = accelerator;
    for (;;) {
        const auto plus = rest.find('+');
        const std::string_view part = rest.substr(0, plus);
        // The part after the last plus must be the key: "Ctrl+" ends in an empty part and "R+Ctrl"
        // has R where a modifier belongs, so both give nothing.
        if (plus == std::string_view::npos) {
            const auto key = key_name(part);
            if (!key) return std::nullopt;
            return to_wide(text + *key);
        }
        const auto modifier = modifier_name(part);
        if (!modifier) return std::nullopt;
        // Modifiers keep the order they were written in: "shift+ctrl+r" becomes "Shift+Ctrl+R".
        text += std::string(*modifier) + "+";
        rest.remove_prefix(plus + 1);
    }
}

std::wstring menu_item_text(const platform::MenuEntry& entry) {
    std::wstring text;
    for (wchar_t c : to_wide(entry.label)) {
        if (c == L'&') text += L'&';
        text += c;
    }
    if (const auto shortcut = accelerator_text(entry.accelerator)) text += L'\t' + *shortcut;
    return text;
}

UINT command_of(std::size_t position) { return static_cast<UINT>(position + 1); }

const platform::MenuEntry* entry_of(const std::vector<platform::MenuEntry>& entries, UINT command) {
    // Zero has to be ruled out before the subtraction, which would wrap around. The pointer
    // returned leads into the caller's vector and lasts only as long as its elements stay put.
    if (command == 0 || command > entries.size()) return nullptr;
    const auto& entry = entries[command - 1];
    return entry.kind == platform::MenuEntry::Kind::separator ? nullptr : &entry;
}

Result<UniqueMenu> build_popup_menu(const std::vector<platform::MenuEntry>& entries) {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return fail_last("cannot create the tray menu");
    // A separator is added with command 0 but still uses up its position: Open, separator, Quit
    // get the commands 1, none and 3.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& entry = entries[position];
        BOOL added = FALSE;
        if (entry.kind == platform::MenuEntry::Kind::separator) {
            added = AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        } else {
            UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
            if (entry.kind == platform::MenuEntry::Kind::check_item && entry.check && entry.check->checked())
                flags |= MF_CHECKED;
            const std::wstring text = menu_item_text(entry);
            added = AppendMenuW(menu.get(), flags, command_of(position), text.c_str());
        }
        // Returning here also destroys the half-built menu, which UniqueMenu still owns.
        if (!added) return fail_last("cannot add \"" + entry.label + "\" to the tray menu");
    }
    return menu;
}

}  // namespace nimbra::platform::win32
