// The real WebView2 engine (webview2_engine.cpp, webview2_view.cpp) inside the
// real window shell, against the WebView2 double that the engine loads from
// beside this test as it would load Microsoft's loader. The double plays the
// page; each case reads what the engine asked of it, and every case ends with
// the double's own checks: no call on another thread, no object used after its
// last Release, every object released once the shell is gone.
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine_recovery.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/webview2/runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/message_pump.hpp"
#include "platform/win32/webview2_double/double_client.hpp"

namespace nimbra::platform::win32 {
namespace {

using namespace std::chrono_literals;
using tests::webview2_double::Fields;
using tests::webview2_double::InProcessDouble;
using tests::webview2_double::misuses;
using testing::pump_until;
using testing::settle;

constexpr const char* page = "https://tasks.example/task";

WindowSpec main_window(std::string startup_script = "window.__PROBE__=1;") {
    WindowSpec description;
    description.label = "main";
    description.url = page;
    description.title = "Nimbra";
    description.inner_size = {800, 600};
    description.decorations = false;
    description.drag_region_origin = "https://tasks.example";
    description.startup_script = std::move(startup_script);
    description.offline_notice = true;
    description.reload_keys = true;
    return description;
}

class WebView2EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto loader = webview2::load_loader();
        ASSERT_TRUE(loader.has_value()) << loader.error().message;
        control({"reset"});
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        profile = std::filesystem::path(temp) / ("nimbra-webview2-double-" + std::to_string(GetCurrentProcessId()));
        shell = std::make_unique<Win32Shell>(
            std::make_unique<webview2::WebView2Engine>(*loader, profile, [this] { return now; }));
        base = std::stoi(control({"views"}));
        logged_before = control.log_size();
    }

    void TearDown() override {
        shell.reset();
        settle();
        for (const auto& misuse : misuses(control.record(), logged_before)) ADD_FAILURE() << misuse;
        CoUninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
    }

    // This case's view `n` (the double counts views over the process).
    [[nodiscard]] std::string view(int n = 0) const { return std::to_string(base + n); }
    std::vector<Fields> lines(const std::string& kind, int n = 0) { return control.lines(kind, base + n); }
    bool has_document(int n = 0) { return !lines("document", n).empty(); }

    InProcessDouble control;
    std::chrono::steady_clock::time_point now{};  // the engine's clock
    std::size_t logged_before = 0;
    std::filesystem::path profile;
    std::unique_ptr<Win32Shell> shell;
    int base = 0;
};

// The ids of the scripts the engine added to view `n`.
std::vector<std::string> added_ids(const std::vector<Fields>& added) {
    std::vector<std::string> ids;
    for (const auto& line : added) ids.push_back(line[2]);
    return ids;
}

std::vector<std::string> split_ids(const std::string& text) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        ids.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

TEST_F(WebView2EngineTest, TheFirstDocumentIsTheServicePageWithEveryStartUpScriptAndTheViewIsSetUp) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    const auto added = lines("script_added");
    ASSERT_FALSE(added.empty());
    EXPECT_TRUE(std::any_of(added.begin(), added.end(),
                            [](const Fields& line) { return line[3].find("window.__PROBE__=1;") != std::string::npos; }));
    const auto documents = lines("document");
    EXPECT_EQ(documents[0][3], page);
    EXPECT_EQ(split_ids(documents[0].size() > 4 ? documents[0][4] : ""), added_ids(added))
        << "the first document lacks start-up scripts";
    // The one navigation the engine asked for is the page's.
    const auto navigations = lines("navigate");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0][2], page);
    // Settings: messages on, host objects and the status bar off.
    auto setting = [&](const std::string& name) {
        for (const auto& line : lines("setting"))
            if (line[2] == name) return line[3];
        return std::string("(unset)");
    };
    EXPECT_EQ(setting("IsWebMessageEnabled"), "1");
    EXPECT_EQ(setting("AreHostObjectsAllowed"), "0");
    EXPECT_EQ(setting("IsStatusBarEnabled"), "0");
    EXPECT_EQ(setting("AreDefaultContextMenusEnabled"), "1");
    // The view covers the client area below the band the top edge resizes by.
    RECT client{};
    GetClientRect(shell->native_handle("main"), &client);
    const auto bounds = lines("bounds");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(split_ids(bounds.back()[2]).back(), std::to_string(client.bottom));
    EXPECT_EQ(lines("visible").back()[2], "1");
}

// The SDK: a script added on document creation is ready only once its
// completion handler ran. With the completions late, no navigation may
// start before them.
TEST_F(WebView2EngineTest, TheFirstNavigationWaitsForEveryStartUpScriptToBeInPlace) {
    control({"knob", "hold_scripts", "1"});
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return !lines("script_added").empty(); }));
    settle();
    EXPECT_TRUE(lines("navigate").empty()) << "navigated before the start-up scripts were in place";
    control({"knob", "hold_scripts", "0"});
    control({"release", "scripts"});
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    const auto documents = lines("document");
    EXPECT_EQ(documents[0][3], page);
    EXPECT_EQ(split_ids(documents[0].size() > 4 ? documents[0][4] : ""), added_ids(lines("script_added")))
        << "the first document lacks start-up scripts";
}

// Page scripts asked for before the view lives run in the service page,
// once it is there, never in the view's initial about:blank.
TEST_F(WebView2EngineTest, ScriptsAskedForBeforeTheViewLivesRunInTheServicePage) {
    control({"knob", "hold_controller", "1"});
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return !control.lines("create_controller").empty(); }));
    ASSERT_TRUE(shell->evaluate_script("main", "nbProbe(1)").has_value());
    ASSERT_TRUE(shell->evaluate_script("main", "nbProbe(2)").has_value());
    control({"knob", "hold_controller", "0"});
    control({"release", "controller"});
    ASSERT_TRUE(pump_until([&] { return lines("executed").size() == 2; }));
    for (const auto& line : lines("executed")) EXPECT_EQ(line[2], page) << line[3] << " ran elsewhere";
    EXPECT_EQ(lines("executed")[0][3], "nbProbe(1)");
    EXPECT_EQ(lines("executed")[1][3], "nbProbe(2)");
}

// Requests wait for a view that is not there yet, but not without bound:
// past 64 the next is refused, and those that waited run once it lives.
TEST_F(WebView2EngineTest, AtMostSixtyFourRequestsWaitForTheView) {
    control({"knob", "hold_controller", "1"});
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return !control.lines("create_controller").empty(); }));
    int refused = 0;
    for (int request = 0; request < 70; ++request)
        if (!shell->evaluate_script("main", "nbProbe(" + std::to_string(request) + ")")) ++refused;
    // The window's own requests (its focus) wait among them.
    EXPECT_GE(refused, 6);
    EXPECT_LE(refused, 8);
    const auto accepted = static_cast<std::size_t>(70 - refused);
    control({"knob", "hold_controller", "0"});
    control({"release", "controller"});
    ASSERT_TRUE(pump_until([&] { return lines("executed").size() == accepted; }));
    settle();
    EXPECT_EQ(lines("executed").size(), accepted);
    EXPECT_EQ(lines("executed").back()[3], "nbProbe(" + std::to_string(accepted - 1) + ")");
}

// The SDK: the parent window's moves must be told to the controller, for
// drop-downs, autofill and IME windows to follow.
TEST_F(WebView2EngineTest, MovingTheWindowTellsTheController) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    HWND window = shell->native_handle("main");
    const auto before = lines("position_changed").size();
    SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(pump_until([&] { return lines("position_changed").size() > before; }, 5s))
        << "NotifyParentWindowPositionChanged was not called on a move";
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(lines("position_changed").back()[2], std::to_string(rect.left) + "," + std::to_string(rect.top));
}

// What each fault of the engine does, as the SDK documents its recovery:
// after the browser process exited, a new environment and controller and
// the page again; after the page's render process exited or stayed
// unresponsive, the page again in the same view; a frame's render process
// touches no top-level page.
struct FaultCase {
    const char* kind;
    bool new_view;  // a new controller replaces the old one
    bool reloads;   // the page is loaded again
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.kind; }

class WebView2EngineFaults : public WebView2EngineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WebView2EngineFaults, RecoverAsTheSdkSays) {
    const FaultCase fault = GetParam();
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    ASSERT_EQ(control({"process_failed", view(), fault.kind}), "ok");
    if (fault.new_view) {
        ASSERT_TRUE(pump_until([&] { return has_document(1); })) << "no new view after " << fault.kind;
        EXPECT_EQ(lines("document", 1)[0][3], page);
        EXPECT_EQ(split_ids(lines("document", 1)[0].size() > 4 ? lines("document", 1)[0][4] : ""),
                  added_ids(lines("script_added", 1)));
        EXPECT_EQ(control({"closed", view()}), "1");
        EXPECT_GE(control.lines("environment").size(), 2u) << "the old environment was used again";
    } else if (fault.reloads) {
        ASSERT_TRUE(pump_until([&] { return lines("document").size() == 2; })) << "no reload after " << fault.kind;
        EXPECT_EQ(lines("document")[1][3], page);
        EXPECT_EQ(control({"views"}), std::to_string(base + 1));
    } else {
        settle();
        EXPECT_EQ(lines("document").size(), 1u) << "the page was loaded again for " << fault.kind;
    }
    EXPECT_FALSE(shell->current_url("main").value_or("").empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebView2EngineFaults,
                         ::testing::Values(FaultCase{"browser_exited", true, true},
                                           FaultCase{"render_exited", false, true},
                                           FaultCase{"frame_render_exited", false, false},
                                           // The network service is a utility process.
                                           FaultCase{"utility_exited", false, false},
                                           FaultCase{"gpu_exited", false, false}),
                         [](const auto& named) { return std::string(named.param.kind); });

// The SDK raises the unresponsive kind every few seconds while the page
// does not answer: the page is loaded again once that has lasted
// unresponsive_limit, not at the first report.
TEST_F(WebView2EngineTest, AnUnresponsivePageIsLoadedAgainOnlyOnceItHasLastedTheLimit) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    ASSERT_EQ(control({"process_failed", view(), "render_unresponsive"}), "ok");
    now += unresponsive_limit - std::chrono::seconds(1);
    ASSERT_EQ(control({"process_failed", view(), "render_unresponsive"}), "ok");
    settle();
    EXPECT_EQ(lines("navigate").size(), 1u) << "loaded again before the limit";
    now += std::chrono::seconds(1);
    ASSERT_EQ(control({"process_failed", view(), "render_unresponsive"}), "ok");
    ASSERT_TRUE(pump_until([&] { return lines("document").size() == 2; })) << "never loaded again";
    EXPECT_EQ(lines("navigate").back()[2], page);
    // A page that answers again (a load ended) starts the count afresh.
    now += std::chrono::seconds(30);
    ASSERT_EQ(control({"process_failed", view(), "render_unresponsive"}), "ok");
    settle();
    EXPECT_EQ(lines("navigate").size(), 2u);
}

// The double's own checks fail a case: a call from another thread than the
// object's creator, and a Release too many.
TEST_F(WebView2EngineTest, TheDoubleCatchesCallsFromOtherThreadsAndReleasesTooMany) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), "CreateCoreWebView2EnvironmentWithOptions")));
    ASSERT_NE(create, nullptr);
    ICoreWebView2Environment* made = nullptr;
    auto* handler = new webview2::Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                          ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&made](HRESULT, ICoreWebView2Environment* environment) -> HRESULT {
            made = environment;
            made->AddRef();
            return S_OK;
        });
    ASSERT_EQ(create(nullptr, profile.c_str(), nullptr, handler), S_OK);
    handler->Release();
    ASSERT_TRUE(pump_until([&] { return made != nullptr; }));
    std::thread([made] { made->AddRef(); }).join();
    made->Release();
    made->Release();
    made->Release();  // one too many
    const auto record = control.record();
    std::vector<std::string> breaches;
    for (std::size_t at = logged_before; at < record.size(); ++at)
        if (record[at][0] == "breach") breaches.push_back(record[at][1]);
    ASSERT_EQ(breaches.size(), 2u);
    EXPECT_NE(breaches[0].find("AddRef called on thread"), std::string::npos) << breaches[0];
    EXPECT_NE(breaches[1].find("Release called after its last Release"), std::string::npos) << breaches[1];
    // Seen: the case's own verdict looks no further.
    logged_before = control.log_size();
}

// Three recoveries in a short time, then the notice, which says the page
// stopped working and loads nothing more by itself; a reload (F5, the
// tray's Reload) tries again.
TEST_F(WebView2EngineTest, AfterThreeRecoveriesTheNoticeShowsAndAReloadTriesAgain) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    for (int fault = 1; fault <= 3; ++fault) {
        ASSERT_EQ(control({"process_failed", view(), "render_exited"}), "ok");
        ASSERT_TRUE(pump_until([&] { return lines("document").size() == static_cast<std::size_t>(fault + 1); }))
            << "fault " << fault << " was not recovered";
    }
    ASSERT_EQ(control({"process_failed", view(), "render_exited"}), "ok");
    ASSERT_TRUE(pump_until([&] { return !lines("navigate_html").empty(); })) << "no notice after the fourth fault";
    EXPECT_NE(lines("navigate_html").back()[2].find("The page stopped working"), std::string::npos);
    settle();
    EXPECT_EQ(lines("navigate").size(), 4u) << "the page was loaded again after the notice";
    ASSERT_TRUE(shell->reload("main").has_value());
    ASSERT_TRUE(pump_until([&] { return lines("navigate").size() == 5; }));
    EXPECT_EQ(lines("navigate").back()[2], page);
}

// Creations that fail late (their completion reports the failure): tried
// again, the page comes.
struct CreationCase {
    const char* knob;
    const char* count_knob;
};

void PrintTo(const CreationCase& creation, std::ostream* out) { *out << creation.knob; }

class WebView2EngineCreation : public WebView2EngineTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(WebView2EngineCreation, ALateFailureIsTriedAgain) {
    control({"knob", GetParam().knob, "0x80004005"});
    control({"knob", GetParam().count_knob, "1"});
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); })) << "the window stayed blank";
    EXPECT_EQ(lines("document")[0][3], page);
}

INSTANTIATE_TEST_SUITE_P(Creations, WebView2EngineCreation,
                         ::testing::Values(CreationCase{"environment_result", "environment_failures"},
                                           CreationCase{"controller_result", "controller_failures"}),
                         [](const auto& named) { return std::string(named.param.knob); });

// A creation that keeps failing ends on a notice the window draws itself,
// never on a blank window.
TEST_F(WebView2EngineTest, AnEnvironmentThatNeverComesEndsOnTheWindowsOwnNotice) {
    control({"knob", "environment_result", "0x80004005"});
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return control.lines("environment_failed").size() >= 4; }))
        << "the creation was not tried again";
    settle();
    EXPECT_EQ(control.lines("environment_failed").size(), 4u) << "more tries than the recovery policy allows";
    HWND notice = FindWindowExW(shell->native_handle("main"), nullptr, L"Static", nullptr);
    ASSERT_NE(notice, nullptr) << "the window shows nothing";
    wchar_t text[512] = {};
    GetWindowTextW(notice, text, 512);
    // The words of the notice's page (dist/stopped.html), as plain lines.
    EXPECT_EQ(std::wstring(text),
              L"The page stopped working.\nPress F5, or choose Reload in the tray menu, to try again.");
    EXPECT_TRUE(IsWindowVisible(notice));
}

// --- Quitting asks the page; new windows; zoom -------------------------------

WindowSpec second_window() {
    WindowSpec description = main_window();
    description.label = "card";
    description.url = "https://tasks.example/notify";
    description.offline_notice = false;
    return description;
}

// What the question to the page logged for view `n`: the beforeunload
// answers and the navigations that started, in order.
std::vector<std::string> leave_story(InProcessDouble& control, int view) {
    std::vector<std::string> story;
    for (const auto& line : control.record()) {
        if (line.size() < 3 || line[1] != std::to_string(view)) continue;
        if (line[0] == "beforeunload") story.push_back(line[2]);
        if (line[0] == "starting") story.push_back(line[2] + " " + line[4]);
        if (line[0] == "document") story.push_back("document " + line[3]);
    }
    return story;
}

// A page with no handler, or whose user chose to leave, lets go: the
// question's own navigation is cancelled, so the page stays as it was
// (no new document), and the program may end. The page's script answered
// first (a script of nothing ran in it).
TEST_F(WebView2EngineTest, APageThatLetsGoIsLeftAsItIsAndTheProgramMayEnd) {
    for (const std::string answer : {"none", "leave"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(shell->create_window(main_window()).has_value());
        ASSERT_TRUE(pump_until([&] { return has_document(); }));
        const auto story_before = leave_story(control, base);
        ASSERT_EQ(control({"beforeunload", view(), answer}), "ok");
        bool agreed = false;
        shell->when_pages_let_go([&] { agreed = true; });
        ASSERT_TRUE(pump_until([&] { return agreed; }, 4s)) << "a page that lets go kept the program";
        settle();
        auto story = leave_story(control, base);
        story.erase(story.begin(), story.begin() + static_cast<std::ptrdiff_t>(story_before.size()));
        std::vector<std::string> expected;
        if (answer == "leave") expected.emplace_back("left");
        expected.emplace_back("https://nimbra-leave.invalid/1 cancelled");
        EXPECT_EQ(story, expected);
        EXPECT_EQ(lines("executed").size(), 1u) << "the page's script was not asked first";
        EXPECT_EQ(shell->current_url("main"), page);
        ASSERT_TRUE(shell->close("main").has_value());
        settle();
        base = std::stoi(control({"views"}));
    }
}

// A user who stays keeps the program, past the time limit too: the page
// took the question, and the user's answer is the page's. A later request
// asks again, and a page that then lets go ends the wait.
TEST_F(WebView2EngineTest, APageWhoseUserStaysKeepsTheProgramPastTheTimeLimit) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(); }));
    ASSERT_EQ(control({"beforeunload", view(), "stay"}), "ok");
    bool agreed = false;
    shell->when_pages_let_go([&] { agreed = true; });
    EXPECT_FALSE(pump_until([&] { return agreed; }, page_answer_wait + 1500ms)) << "ended although the user stayed";
    EXPECT_EQ(leave_story(control, base), (std::vector<std::string>{page + std::string(" allowed"), "document " + std::string(page), "stayed"}));
    ASSERT_EQ(control({"beforeunload", view(), "leave"}), "ok");
    bool agreed_again = false;
    shell->when_pages_let_go([&] { agreed_again = true; });
    ASSERT_TRUE(pump_until([&] { return agreed_again; }, 4s));
    EXPECT_TRUE(agreed) << "the first request was dropped";
    EXPECT_EQ(lines("document").size(), 1u);
}

// Two windows: the main window's page shows its question, a second
// window's page is hung. The hung page lets go at the time limit; the
// question on screen is waited for, past the limit, until the user answers.
TEST_F(WebView2EngineTest, AHungPageLetsGoAtTheLimitAndAQuestionOnScreenIsWaitedFor) {
    ASSERT_TRUE(shell->create_window(main_window()).has_value());
    ASSERT_TRUE(shell->create_window(second_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(0) && has_document(1); }));
    ASSERT_EQ(control({"beforeunload", view(0), "ask"}), "ok");
    ASSERT_EQ(control({"beforeunload", view(1), "hang"}), "ok");
    bool agreed = false;
    shell->when_pages_let_go([&] { agreed = true; });
    EXPECT_FALSE(pump_until([&] { return agreed; }, page_answer_wait + 1500ms)) << "ended under the user's question";
    EXPECT_EQ(leave_story(control, base).back(), "asking");
    EXPECT_TRUE(lines("starting", 1).size() == 1u) << "the hung page started a navigation";
    ASSERT_EQ(control({"answer", view(0), "leave"}), "ok");
    ASSERT_TRUE(pump_until([&] { return agreed; }, 4s)) << "the hung page kept the program";
    EXPECT_EQ(lines("document", 0).size(), 1u);
}

// A request for a new window never gets one (Handled, no new view). With a
// new-window hook, only a request the user's click or key made reaches it;
// a command address never does. Without one (a card), the navigation hook
// hears the address, as before.
TEST_F(WebView2EngineTest, NewWindowRequestsReachTheHookOnlyWithTheUsersGesture) {
    std::vector<std::string> opened;
    std::vector<std::string> offered;
    WindowSpec main = main_window();
    main.command_markers = {"__nb_"};
    main.new_window_hook = [&](const std::string& url) { opened.push_back(url); };
    main.navigation_hook = [&](const std::string& url) {
        offered.push_back(url);
        return true;
    };
    WindowSpec card = second_window();
    card.command_markers = {"__nb_"};
    card.navigation_hook = [&](const std::string& url) {
        offered.push_back(url);
        return true;
    };
    ASSERT_TRUE(shell->create_window(std::move(main)).has_value());
    ASSERT_TRUE(shell->create_window(std::move(card)).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(0) && has_document(1); }));
    offered.clear();
    const struct {
        int view;
        const char* url;
        bool gesture;
    } requests[] = {
        {0, "https://elsewhere.example/help", true},
        {0, "https://elsewhere.example/popup", false},
        {0, "https://tasks.example/__nb_win_close", true},
        {1, "https://elsewhere.example/card-link", false},
        {1, "https://tasks.example/__nb_card_close", true},
    };
    for (const auto& request : requests)
        EXPECT_EQ(control({"new_window", view(request.view), request.url, request.gesture ? "" : "nogesture"}),
                  "handled")
            << request.url;
    EXPECT_EQ(opened, std::vector<std::string>{"https://elsewhere.example/help"});
    EXPECT_EQ(offered, std::vector<std::string>{"https://elsewhere.example/card-link"});
    for (int n : {0, 1})
        for (const auto& line : lines("new_window", n)) EXPECT_EQ(line[5], "no new window") << line[2];
}

// The zoom: the engine's own zoom keys are off in every view; the zoom
// keys' messages step the main window's page through the levels, Ctrl+0
// resets it, a view made again after the browser process ended gets the
// window's zoom, and a window without zoom keys (a card) keeps its scale.
TEST_F(WebView2EngineTest, ZoomStepsThroughTheLevelsAndHoldsForTheRun) {
    WindowSpec main = main_window();
    main.zoom_keys = true;
    ASSERT_TRUE(shell->create_window(std::move(main)).has_value());
    ASSERT_TRUE(shell->create_window(second_window()).has_value());
    ASSERT_TRUE(pump_until([&] { return has_document(0) && has_document(1); }));
    for (int n : {0, 1}) {
        bool zoom_control = true;
        for (const auto& line : lines("setting", n))
            if (line[2] == "IsZoomControlEnabled") zoom_control = line[3] == "1";
        EXPECT_FALSE(zoom_control) << "the engine's own zoom is on in view " << n;
    }
    auto script_with = [&](int n, const std::string& text) {
        const auto added = lines("script_added", n);
        return std::any_of(added.begin(), added.end(), [&](const Fields& line) {
            return line[3].find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(script_with(0, "'zoom:'"));
    EXPECT_FALSE(script_with(1, "'zoom:'")) << "a card has the zoom keys";
    auto zooms = [&](int n) {
        std::vector<double> factors;
        for (const auto& line : lines("zoom", n)) factors.push_back(std::stod(line[2]));
        return factors;
    };
    for (const char* step : {"zoom:in", "zoom:in", "zoom:in", "zoom:out", "zoom:reset", "zoom:out", "zoom:out"})
        ASSERT_EQ(control({"message", view(0), page, step}), "ok");
    const std::vector<double> expected{1.1, 1.25, 1.5, 1.25, 1.0, 0.9, 0.8};
    ASSERT_EQ(zooms(0).size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); ++at) EXPECT_DOUBLE_EQ(zooms(0)[at], expected[at]) << at;
    ASSERT_EQ(control({"message", view(1), "https://tasks.example/notify", "zoom:in"}), "ok");
    EXPECT_TRUE(zooms(1).empty()) << "a card zoomed";
    // The zoom holds: a new view after the browser process ended gets it.
    ASSERT_EQ(control({"process_failed", view(0), "browser_exited"}), "ok");
    // The card, which does not recover, closes; the main window's page
    // comes back in a new view.
    ASSERT_TRUE(pump_until([&] { return has_document(2); }));
    EXPECT_EQ(lines("navigate", 2).at(0).at(2), page);
    ASSERT_FALSE(zooms(2).empty()) << "the new view lost the zoom";
    EXPECT_DOUBLE_EQ(zooms(2).front(), 0.8);
}

}  // namespace
}  // namespace nimbra::platform::win32
