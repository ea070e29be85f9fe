#pragma once
// What the shell's web-process extension (web_extension/) and the UI process
// agree on. The shell's page scripts run in the web process, in a script
// world of the extension's own, and reach the UI as WebKitUserMessages:
// no script message handler, so the UI process makes no JavaScriptCore value
// for them and need not load JavaScriptCore's engine at all.
//
// The UI hands the extension its scripts as the initialization data, a
// GVariant of type `page_scripts_type`: the (message name, script) pairs
// that every page runs, then (page id, message name, script) triples that
// only the page of that id runs (the id of webkit_web_view_get_page_id and
// webkit_web_page_get_id, which WebKit never gives another page). Each
// script is the text of a function expression; the extension calls it once
// for each document of a page's main frame, before any page script, with one
// argument: a function that sends one string to the page's view as a user
// message of that name, with the string as its parameter (type "s").
// Anything but a string is not sent. Plain constants and types only: the
// extension and the UI include different WebKit headers, which cannot meet
// in one file.

#include <cstdint>
#include <string>

namespace nimbra::platform::gtk {

// One script for the extension: the text of a function expression that it
// calls with a sender of messages named `message_name`.
struct PageScript {
    std::string message_name;
    std::string source;
};

// A script that one page runs, and no other.
struct PageScriptFor {
    std::uint64_t page_id = 0;
    PageScript script;
};

inline constexpr const char* page_scripts_type = "(a(ss)a(tss))";
inline constexpr const char* page_message_parameter_type = "s";
// Found in a folder that holds nothing else, since WebKit loads every module
// of the folder it is given: `web_extension_folder` beside the program module.
inline constexpr const char* web_extension_folder = "web-extensions";
inline constexpr const char* web_extension_file = "nimbra-web-extension.so";
// The entry WebKit calls with the initialization data.
inline constexpr const char* web_extension_entry = "webkit_web_extension_initialize_with_user_data";

}  // namespace nimbra::platform::gtk
