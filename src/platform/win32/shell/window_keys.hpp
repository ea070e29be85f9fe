#pragma once
// The keys a window of the shell takes before its page: reload and quit.
//
// Ctrl means Ctrl without Alt: AltGr, with which many keyboards type
// letters and signs, sends Ctrl and Alt together, and AltGr+R or AltGr+Q
// must type, not reload or quit.
//
// Reload: a page of the window's own origin in which the start-up scripts
// ran has its own reload keys (the program's start-up script reloads the
// document it shows, at its address), so F5 and Ctrl+R reach it. Where no
// page could reload itself (the offline notice, an engine error page, a
// page of another origin, a document whose scripts did not say they ran),
// the window loads its start address.

#include <string>

#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

enum class KeyAction {
    to_page,             // the page gets the key
    load_start_address,  // the window loads its own address again
    quit,                // the program ends, as request_exit(0)
};

struct KeyRules {
    bool reload_keys = false;
    bool quit_key = false;
};

[[nodiscard]] KeyAction key_action(const KeyPress& key, KeyRules rules, bool page_reloads_itself);

// `virtual_key` with the modifiers the keyboard holds now (GetKeyState: the
// state of the message being handled).
[[nodiscard]] KeyPress key_press_now(UINT virtual_key);

// A start-up script of the shell's own, run after the window's: it posts
// `startup_scripts_ran_message`, telling the window that the start-up
// scripts ran in this document.
inline constexpr const char* startup_scripts_ran_message = "startup-scripts:ran";
[[nodiscard]] std::string startup_scripts_ran_script();

}  // namespace nimbra::platform::win32
