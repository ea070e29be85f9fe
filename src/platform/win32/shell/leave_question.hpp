#pragma once
// A window's question to its page whether it may be left, before the
// program ends or restarts (Shell::when_pages_let_go): the view asks its
// page (WebView::ask_to_leave), and the window gives the page
// page_answer_wait to take the question. A page that has not taken it by
// then (a hung script) lets go; one that took it may be showing the
// engine's question to the user, which is waited for without a limit.
// Main thread only.

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

class LeaveQuestion {
public:
    // The window's timer for the limit (WM_TIMER's id).
    static constexpr UINT_PTR timer_id = 0x4C51;

    explicit LeaveQuestion(HWND window) : window_(window) {}
    ~LeaveQuestion();
    LeaveQuestion(const LeaveQuestion&) = delete;
    LeaveQuestion& operator=(const LeaveQuestion&) = delete;

    // Asks the page of `view`; `let_go` runs once it let go or did not
    // take the question in time. A new question replaces the one before.
    void ask(WebView& view, std::function<void()> let_go);
    // The window's timer fired.
    void on_timer();

private:
    void stop_timer();
    void let_go();

    HWND window_;
    std::function<void()> let_go_;
    // What the view calls back holds it weakly, with the question's number.
    std::shared_ptr<LeaveQuestion*> self_ = std::make_shared<LeaveQuestion*>(this);
    unsigned asked_ = 0;
};

}  // namespace nimbra::platform::win32
