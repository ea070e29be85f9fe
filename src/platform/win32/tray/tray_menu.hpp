#pragma once
// The tray's pop-up menu as a Win32 menu, made afresh from the entries each
// time it opens, so that a check mark always shows its item's state.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/result.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::platform::win32 {

struct MenuDestroyer {
    void operator()(HMENU menu) const {
        if (menu != nullptr) DestroyMenu(menu);
    }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// "CmdOrCtrl+R" as Windows writes a shortcut beside a menu item, "Ctrl+R";
// nothing when the text cannot be read (an unknown modifier, no key, an
// empty part).
[[nodiscard]] std::optional<std::wstring> accelerator_text(const std::string& accelerator);

// The item's text: the label with every "&" doubled (Windows would take it
// for a mnemonic), then a tab and the shortcut when there is one.
[[nodiscard]] std::wstring menu_item_text(const platform::MenuEntry& entry);

// The command an entry sends when picked: its position plus one (0 is no
// command). The entry for a command; nothing for a separator or a number
// outside the menu.
[[nodiscard]] UINT command_of(std::size_t position);
[[nodiscard]] const platform::MenuEntry* entry_of(const std::vector<platform::MenuEntry>& entries, UINT command);

// A pop-up menu of the entries in order, check items marked as their
// CheckItem is now, disabled entries greyed.
[[nodiscard]] Result<UniqueMenu> build_popup_menu(const std::vector<platform::MenuEntry>& entries);

}  // namespace nimbra::platform::win32
