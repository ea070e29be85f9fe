#pragma once
// The page's beforeunload, as the double plays it for a navigation the
// program asks for (Navigate). The IDL says that `beforeunload` belongs to
// navigations and that NavigationStarting comes "sometime after Navigate";
// the order within is the engine's (Chromium's, for a navigation the
// browser starts), which the double plays: the document's beforeunload
// handlers run, and the user is asked where one wants to, before the
// navigation starts; when the user stays, the navigation never starts. A
// hung page answers nothing, not even a script (ExecuteScript's completion).
//
// A test sets how view N's document answers ("beforeunload N <answer>"):
//   none   no handler: the navigation starts (the default)
//   leave  a handler asks, and the user leaves: the navigation starts
//   stay   a handler asks, and the user stays: it never starts
//   ask    a handler asks, and the question waits on screen until the test
//          answers it ("answer N leave|stay")
//   hang   the page's script is stuck: neither a navigation nor a script
//          (ExecuteScript) ever completes
// A new document of the view has no handler again.

#include <functional>
#include <string>
#include <vector>

namespace nimbra::tests::webview2_double {

// Whether view `view` may start a navigation the program asked for now.
// When it may not yet, `go` is kept and runs once the test answers "leave".
// Every answer is logged ("beforeunload <view> left|stayed|asking|hung").
[[nodiscard]] bool page_lets_go(unsigned view, std::function<void()> go);
// Whether view `view`'s page is stuck (its scripts never complete).
[[nodiscard]] bool page_hung(unsigned view);
// View `view` committed a new document: no handler any more.
void page_replaced(unsigned view);
// The commands "beforeunload" and "answer"; `fields` as the test sent them.
[[nodiscard]] std::string leave_command(const std::vector<std::string>& fields);

}  // namespace nimbra::tests::webview2_double
