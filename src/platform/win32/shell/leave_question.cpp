#include "platform/win32/shell/leave_question.hpp"

#include <chrono>
#include <utility>

#include "platform/shell.hpp"

namespace nimbra::platform::win32 {

LeaveQuestion::~LeaveQuestion() { stop_timer(); }

void LeaveQuestion::ask(WebView& view, std::function<void()> let_go) {
    const unsigned asked = ++asked_;
    let_go_ = std::move(let_go);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(page_answer_wait);
    SetTimer(window_, timer_id, static_cast<UINT>(wait.count()), nullptr);
    const std::weak_ptr<LeaveQuestion*> weak = self_;
    view.ask_to_leave(
        [weak, asked] {
            if (const auto alive = weak.lock(); alive && (*alive)->asked_ == asked) (*alive)->stop_timer();
        },
        [weak, asked] {
            if (const auto alive = weak.lock(); alive && (*alive)->asked_ == asked) (*alive)->let_go();
        });
}

// The page did not take the question in time.
void LeaveQuestion::on_timer() { let_go(); }

void LeaveQuestion::stop_timer() {
    if (window_ != nullptr) KillTimer(window_, timer_id);
}

void LeaveQuestion::let_go() {
    stop_timer();
    ++asked_;  // a late answer to this question counts for nothing
    auto let_go = std::exchange(let_go_, nullptr);
    if (let_go) let_go();  // may end the program
}

}  // namespace nimbra::platform::win32
