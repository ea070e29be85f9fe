/*
 * Keeps one Page per view number, made on first use, which decides whether a navigation may start
 * now. The beforeunload command sets the answer, page_lets_go acts on it and parks the
 * navigation's callback when the answer is ask, and the answer command later runs or drops what is
 * parked. page_replaced resets both for the next document.
 */
#include "double_leave.hpp"

#include <map>
#include <utility>

#include "double_state.hpp"

namespace nimbra::tests::webview2_double {
namespace {

enum class Answer { none, leave, stay, ask, hang };

struct Page {
    Answer answer = Answer::none;
    std::vector<std::function<void()>> asking;  // navigations waiting for the user
};

std::map<unsigned, Page>& pages() {
    // Never freed, so the map outlives static destruction at exit.
    static auto* made = new std::map<unsigned, Page>;
    return *made;
}

void log(unsigned view, const char* what) {
    State::get().log("beforeunload\t" + std::to_string(view) + "\t" + what);
}

}  // namespace

bool page_lets_go(unsigned view, std::function<void()> go) {
    Page& page = pages()[view];
    switch (page.answer) {
        case Answer::none: return true;
        case Answer::leave: log(view, "left"); return true;
        case Answer::stay: log(view, "stayed"); return false;
        case Answer::ask:
            log(view, "asking");
            page.asking.push_back(std::move(go));
            return false;
        case Answer::hang: log(view, "hung"); return false;
    }
    return true;
}

bool page_hung(unsigned view) { return pages()[view].answer == Answer::hang; }

void page_replaced(unsigned view) {
    Page& page = pages()[view];
    // The new document has neither the old handler nor its open question, so navigations still
    // parked are dropped unrun.
    page.answer = Answer::none;
    page.asking.clear();
}

std::string leave_command(const std::vector<std::string>& fields) {
    if (fields.size() < 3) return "error " + fields[0] + " <view> <answer>";
    const auto view = static_cast<unsigned>(std::stoul(fields[1]));
    Page& page = pages()[view];
    const std::string& word = fields[2];
    if (fields[0] == "beforeunload") {
        // beforeunload <view> <none|leave|stay|ask|hang>
        if (word == "none") page.answer = Answer::none;
        else if (word == "leave") page.answer = Answer::leave;
        else if (word == "stay") page.answer = Answer::stay;
        else if (word == "ask") page.answer = Answer::ask;
        else if (word == "hang") page.answer = Answer::hang;
        else return "error unknown answer " + word;
        return "ok";
    }
    // answer <view> <leave|stay>: the user answers the question on screen.
    if (page.asking.empty()) return "error no question on view " + fields[1];
    // Emptied before anything runs: a callback that asks again would otherwise grow the vector
    // being walked. Two parked navigations are both settled by one answer, in the order they were
    // asked.
    auto waiting = std::exchange(page.asking, {});
    if (word == "stay") {
        log(view, "stayed");
        return "ok";
    }
    log(view, "left");
    for (auto& go : waiting) go();
    return "ok";
}

}  // namespace nimbra::tests::webview2_double
