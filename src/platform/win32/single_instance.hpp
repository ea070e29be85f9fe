#pragma once
// One running instance per user on Windows. The running instance holds a
// named mutex and a message window; a later start finds the mutex taken,
// sends its second-start message to the window as WM_COPYDATA and ends with
// status 0.
//
// Names, from the application identifier: the mutex "<identifier>-sim", the
// window class "<identifier>-sic" and the window title "<identifier>-siw".
// Without a namespace prefix the mutex is local to the log-on session, so
// another user logged on to the same machine has one of their own.
//
// A start that finds the mutex taken never becomes a second instance: it
// looks for the holder's window for a moment (a holder in its first second
// makes it soon; one that is ending passes the mutex on). A holder that is
// alive and has no window yet (a slow start, or the box saying the WebView2
// Runtime is missing) is the running instance all the same: this start ends
// with 0 at once, and that instance shows its window when it gets there.

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/win32/handles.hpp"

namespace nimbra::platform::win32 {

using namespace std::chrono_literals;

struct InstanceNames {
    std::wstring lock;
    std::wstring window_class;
    std::wstring window_title;
};
[[nodiscard]] InstanceNames instance_names(const std::string& identifier);

enum class HandOver { handed_over, no_window };

// Sends `message` (second-start data, NUL included) to `window` as
// WM_COPYDATA of the second-start kind and waits for the running instance
// to handle it, at most `timeout`. No answer in time still counts as handed
// over: the running instance exists, only too busy (or hung) to answer, and
// a second instance beside it would not help. (The system drops a message
// not yet received when the wait ends, so the running side may never see
// that start.) No window: the window went away before the message reached it.
[[nodiscard]] HandOver hand_over(HWND window, std::string_view message, std::chrono::milliseconds timeout = 10s);

// The working directory (empty when it is no valid Unicode) and the whole
// command line, program path first, as a second start sends them.
[[nodiscard]] std::string this_process_second_start_message();

// What a start found out about the instances of this user.
struct InstanceCheck {
    enum class Outcome {
        // This start holds the mutex: it is the running instance.
        first,
        // The running instance took this start's message: end with status 0
        // before doing anything else.
        handed_over,
        // Another process holds the mutex, is alive, and made no window
        // within the moment this start looked (still starting, showing the
        // box of a missing runtime, or hung): it is the running instance,
        // and this start ends with 0 without becoming a second one.
        starting_elsewhere,
        // The mutex cannot be made at all: run without one.
        no_lock,
    };
    Outcome outcome = Outcome::no_lock;
    // Held when the outcome is `first`.
    UniqueHandle lock;
};

// The check every start makes first: take the mutex, or hand this process's
// second-start message to the holder's window. Call it on the thread that
// lives as long as the process (the main thread): a mutex belongs to the
// thread that took it and is let go when that thread ends.
// `look` is how long a start that finds the mutex taken looks for the
// window (or the mutex's release) before it leaves the start to the holder.
[[nodiscard]] InstanceCheck check_instance(const std::string& identifier, std::chrono::milliseconds look = 1s);

}  // namespace nimbra::platform::win32
