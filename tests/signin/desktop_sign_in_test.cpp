#include "signin/desktop_sign_in.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "bridge/page_command.hpp"
#include "signin/callback_answer.hpp"
#include "signin/loopback_client.hpp"
#include "signin/loopback_listener.hpp"
#include "signin/messages.hpp"
#include "support/test_app.hpp"

namespace nimbra::signin {
namespace {

// The page that asks for the commands, as the shell reports it.
const std::string service_page = "https://app.brightmoor.net/task";

using testing::send_to_loopback;

constexpr const char* task_page = "https://app.brightmoor.net/task";
const std::regex connect_url_form(
    "https://app\\.brightmoor\\.net/connect\\.html\\?desktop_auth=([0-9]+)"
    "&state=([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})&did=(.*)");

// What the browser was handed: the port, the state and the encoded did.
struct ConnectUrl {
    std::uint16_t port = 0;
    std::string state;
    std::string did;
};

ConnectUrl read_connect_url(const std::string& url) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(url, match, connect_url_form)) << url;
    if (match.empty()) return {};
    return {static_cast<std::uint16_t>(std::stoi(match[1])), match[2], match[3]};
}

// The address handed to the opener, whether it worked or not.
std::string last_opened(const platform::RecordingShell& shell) {
    std::string url;
    for (const auto& call : shell.calls())
        if (call.starts_with("open_in_browser ")) url = call.substr(16);
    return url;
}

// Runs the main thread's event loop until the attempt is over: its worker
// hands the token to the page through the main thread.
bool wait_finished(platform::RecordingShell& shell, const SignInAttempt& attempt) {
    return shell.run_posted_until(
        [&] { return attempt.finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

std::string with_state(std::string target, const std::string& state) {
    for (auto at = target.find("{S}"); at != std::string::npos; at = target.find("{S}")) target.replace(at, 3, state);
    return target;
}

struct DesktopSignIn : ::testing::Test {
    testing::TestApp t;
    void SetUp() override { t.shell->add_window("main", task_page); }

    struct Started {
        SignInAttempt attempt;
        ConnectUrl url;
    };
    Started begin(const std::string& did = "") {
        auto attempt = begin_desktop_sign_in(t.app, did);
        EXPECT_TRUE(attempt.has_value());
        if (!attempt) return {};
        auto url = read_connect_url(last_opened(*t.shell));
        EXPECT_EQ(url.port, attempt->port);
        return {*attempt, url};
    }
    // What the main window's page was sent.
    [[nodiscard]] std::vector<std::string> page_scripts() const { return t.shell->window("main")->scripts; }
};

TEST_F(DesktopSignIn, JudgesTheCallbackByItsOwnQueryRules) {
    struct Case {
        std::string target;                 // {S} stands for the attempt's state
        std::optional<std::string> stored;  // the token handed on; nothing for the failure page
    };
    const std::vector<Case> cases = {
        {"/?state={S}&token=abc", "abc"},
        {"/any/path?token=abc&state={S}", "abc"},
        {"/?state={S}&token=", ""},
        {"/?state={S}&token", ""},
        {"/?&&state={S}&&token=t&", "t"},
        // The state: another case, one character off, twice, missing.
        {"/?state=" + std::string(36, 'A') + "&token=abc", std::nullopt},
        {"/?state={S}x&token=abc", std::nullopt},
        {"/?state=x{S}&token=abc", std::nullopt},
        {"/?state=wrong&state={S}&token=abc", "abc"},
        {"/?state={S}&state=wrong&token=abc", std::nullopt},
        {"/?token=abc", std::nullopt},
        {"/?state={S}", std::nullopt},
        {"/?state=&token=abc", std::nullopt},
        // The token: twice (last wins), hostile characters arriving encoded.
        {"/?state={S}&token=first&token=second", "second"},
        {"/?state={S}&token=it%27s", "it's"},
        {"/?state={S}&token=back%5Cslash", "back\\slash"},
        {"/?state={S}&token=line%0Abreak%0D", "line\nbreak\r"},
        {"/?state={S}&token=a=b=c", "a=b=c"},
        // Value decoding.
        {"/?state={S}&token=%41", "A"},
        {"/?state={S}&token=%4g", "%4g"},
        {"/?state={S}&token=%G1", "%G1"},
        {"/?state={S}&token=x%", "x%"},
        {"/?state={S}&token=a+b", "a+b"},
        {"/?state={S}&token=%FF", "%FF"},
        {"/?state={S}&token=%C3%A9%c3%a9", "\xC3\xA9\xC3\xA9"},
        {"/?state={S}&token=%2541", "%41"},
        // A second "?" ends the query.
        {"/?state={S}&token=abc?token=evil", "abc"},
        {"/?token=abc?&state={S}", std::nullopt},
        // Keys are compared undecoded and case-sensitively.
        {"/?state={S}&Token=abc", std::nullopt},
        {"/?STATE={S}&token=abc", std::nullopt},
        {"/?state={S}&%74oken=abc", std::nullopt},
        {"/?st%61te={S}&token=abc", std::nullopt},
        // Anything else first, an icon for instance, ends the attempt.
        {"/favicon.ico", std::nullopt},
        {"/", std::nullopt},
        // A long token works; a target over 64 KiB is not read, and the
        // attempt fails rather than waiting on.
        {"/?state={S}&token=" + std::string(9000, 'a'), std::string(9000, 'a')},
        {"/?state={S}&token=" + std::string(std::size_t{60} * 1024, 'a'), std::string(std::size_t{60} * 1024, 'a')},
        {"/?state={S}&token=" + std::string(std::size_t{64} * 1024, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        t.shell->clear_calls();
        const auto [attempt, url] = begin();
        const auto target = with_state(c.target, url.state);
        const auto scripts_before = page_scripts().size();

        const auto answer = send_to_loopback(url.port, target);
        ASSERT_EQ(answer.code, CURLE_OK) << target;
        EXPECT_EQ(answer.status, 200) << target;
        EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(answer.body, c.stored ? success_page : failure_page) << target;
        ASSERT_TRUE(wait_finished(*t.shell, attempt)) << target;

        const auto scripts = page_scripts();
        if (c.stored) {
            ASSERT_EQ(scripts.size(), scripts_before + 1) << target;
            EXPECT_EQ(scripts.back(), token_storage_script(*c.stored, "https://app.brightmoor.net")) << target;
            const auto calls = t.shell->calls();
            ASSERT_GE(calls.size(), 4u);
            EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
                      (std::vector<std::string>{"evaluate_script main", "show main", "unminimise main", "focus main"}))
                << target;
        } else {
            EXPECT_EQ(scripts.size(), scripts_before) << target;
            EXPECT_EQ(t.shell->calls().size(), 1u) << target;  // the opener only
        }
        // The attempt is over: its port is closed.
        EXPECT_EQ(send_to_loopback(url.port, with_state("/?state={S}&token=late", url.state)).code,
                  CURLE_COULDNT_CONNECT)
            << target;
    }
}

TEST_F(DesktopSignIn, ACorrectedSecondRequestIsRefused) {
    const auto [attempt, url] = begin();
    EXPECT_EQ(send_to_loopback(url.port, "/?state=wrong&token=abc").body, failure_page);
    EXPECT_EQ(send_to_loopback(url.port, "/?state=" + url.state + "&token=abc").code, CURLE_COULDNT_CONNECT);
    ASSERT_TRUE(wait_finished(*t.shell, attempt));
    EXPECT_TRUE(page_scripts().empty());
}

// Every attempt listens until its first request: a user who clicked twice
// may finish in the first tab. Each judges a callback by its own state.
TEST_F(DesktopSignIn, TwoAttemptsBothListenAndTheFirstOneStillTakesItsCallback) {
    const auto first = begin();
    const auto second = begin();
    EXPECT_NE(first.url.port, second.url.port);
    EXPECT_NE(first.url.state, second.url.state);
    EXPECT_GE(testing::find_listening_socket(first.url.port), 0);
    EXPECT_GE(testing::find_listening_socket(second.url.port), 0);

    // The first attempt's state means nothing to the second.
    EXPECT_EQ(send_to_loopback(second.url.port, "/?state=" + first.url.state + "&token=x").body, failure_page);
    ASSERT_TRUE(wait_finished(*t.shell, second.attempt));
    EXPECT_TRUE(page_scripts().empty());

    EXPECT_EQ(send_to_loopback(first.url.port, "/?state=" + first.url.state + "&token=first").body, success_page);
    ASSERT_TRUE(wait_finished(*t.shell, first.attempt));
    EXPECT_EQ(page_scripts(), std::vector<std::string>{token_storage_script("first", "https://app.brightmoor.net")});
}

// Threads of this process, as the kernel counts them.
int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

// Abandoned attempts keep at most max_live_attempts ports and threads: past
// the bound the oldest closes, unanswered.
TEST_F(DesktopSignIn, PastTheBoundTheOldestLiveAttemptCloses) {
    const auto threads_before = thread_count();
    std::vector<SignInAttempt> attempts;
    std::vector<ConnectUrl> urls;
    for (int i = 0; i < 100; ++i) {
        auto attempt = begin_desktop_sign_in(t.app, "d");
        ASSERT_TRUE(attempt.has_value());
        attempts.push_back(*attempt);
        urls.push_back(read_connect_url(last_opened(*t.shell)));
    }
    const auto live_from = attempts.size() - max_live_attempts;
    // A port a closed attempt let go may be handed to a later attempt, which
    // still listens on it: only the others must have nobody listening.
    std::set<std::uint16_t> live_ports;
    for (std::size_t i = live_from; i < attempts.size(); ++i) live_ports.insert(attempts[i].port);
    for (std::size_t i = 0; i < live_from; ++i) {
        ASSERT_TRUE(wait_finished(*t.shell, attempts[i])) << i;
        if (!live_ports.contains(attempts[i].port)) {
            EXPECT_EQ(testing::find_listening_socket(attempts[i].port), -1) << i;
        }
    }
    // A finished thread is gone once the kernel has reaped it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto most = threads_before + static_cast<int>(max_live_attempts);
    while (thread_count() > most && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(thread_count(), most);

    // The newest eight all still listen, and each takes its own callback.
    for (std::size_t i = live_from; i < attempts.size(); ++i) {
        ASSERT_GE(testing::find_listening_socket(attempts[i].port), 0) << i;
        EXPECT_EQ(attempts[i].finished.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << i;
    }
    std::vector<std::string> expected;
    for (std::size_t i = live_from; i < attempts.size(); ++i) {
        const auto token = "t" + std::to_string(i);
        EXPECT_EQ(send_to_loopback(urls[i].port, "/?state=" + urls[i].state + "&token=" + token).body, success_page);
        ASSERT_TRUE(wait_finished(*t.shell, attempts[i]));
        expected.push_back(token_storage_script(token, "https://app.brightmoor.net"));
    }
    EXPECT_EQ(page_scripts(), expected);
}

TEST_F(DesktopSignIn, AnAttemptNobodyReturnsToClosesWhenItsTimeIsUp) {
    auto attempt = begin_desktop_sign_in(t.app, "d", ListenerLimits{.lifetime = std::chrono::milliseconds(300)});
    ASSERT_TRUE(attempt.has_value());
    ASSERT_TRUE(wait_finished(*t.shell, *attempt));
    EXPECT_EQ(testing::find_listening_socket(attempt->port), -1);
    EXPECT_TRUE(page_scripts().empty());
}

TEST_F(DesktopSignIn, ConnectUrlCarriesPortStateAndTheEncodedDeviceIdentifier) {
    const struct {
        std::string did;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"0b6e2f4a-6c1d-4a8e-9f3b-2d7c5e1a9b04", "0b6e2f4a-6c1d-4a8e-9f3b-2d7c5e1a9b04"},
        {"-._~", "-._~"},
        {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
        {"a+b&did=c#d", "a%2Bb%26did%3Dc%23d"},
    };
    for (const auto& c : cases) {
        const auto [attempt, url] = begin(c.did);
        EXPECT_EQ(url.did, c.encoded) << c.did;
        EXPECT_EQ(t.shell->opened_urls().back(), connect_url(t.app.config(), attempt.port, url.state, c.did));
        (void)send_to_loopback(url.port, "/");
        ASSERT_TRUE(wait_finished(*t.shell, attempt));
    }
}

TEST_F(DesktopSignIn, EachAttemptDrawsAFreshState) {
    const auto first = begin();
    const auto second = begin();
    EXPECT_NE(first.url.state, second.url.state);
    for (const auto* started : {&first, &second}) {
        (void)send_to_loopback(started->url.port, "/");
        ASSERT_TRUE(wait_finished(*t.shell, started->attempt));
    }
}

// The page's sign-in request reaches this flow through a bridge row like the
// program's own (app/commands.cpp), which reads did as a form-encoded value
// (first one wins).
TEST_F(DesktopSignIn, ComesFromTheMainWindowsMarkerWithTheDecodedDid) {
    const bridge::CommandTable commands = {bridge::command("__nb_desktop_google", bridge::RunsOn::main_thread,
                                                           start_desktop_sign_in, bridge::read_first("did", ""))};
    const struct {
        const char* marker_url;
        const char* encoded;
    } cases[] = {
        {"https://app.brightmoor.net/__nb_desktop_google", ""},
        {"https://app.brightmoor.net/__nb_desktop_google?did=a+b", "a%20b"},
        {"https://app.brightmoor.net/__nb_desktop_google?did=a%20b", "a%20b"},
        {"https://app.brightmoor.net/__nb_desktop_google?did=x&did=y", "x"},
        {"https://app.brightmoor.net/__nb_desktop_google?did=%C3%A9", "%C3%A9"},
    };
    for (const auto& c : cases) {
        t.shell->clear_calls();
        bridge::run_page_command(t.app, commands, service_page, c.marker_url);
        const auto url = read_connect_url(last_opened(*t.shell));
        EXPECT_EQ(url.did, c.encoded) << c.marker_url;
        EXPECT_EQ(send_to_loopback(url.port, "/").body, failure_page);
    }
    // The attempts' threads are detached: they are done once they have let go
    // of their copies of the application handle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (t.shell.use_count() > 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(t.shell.use_count(), 2);
}

TEST_F(DesktopSignIn, AnOpenerFailureIsReportedAndTheListenerGoesOnWaiting) {
    t.shell->failing.insert("open_in_browser");
    ::testing::internal::CaptureStderr();
    const auto attempt = begin_desktop_sign_in(t.app, "d");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to open system browser: open_in_browser failed\n");
    ASSERT_TRUE(attempt.has_value());
    EXPECT_TRUE(t.shell->opened_urls().empty());

    const auto url = read_connect_url(last_opened(*t.shell));
    EXPECT_EQ(attempt->finished.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(send_to_loopback(url.port, "/?state=" + url.state + "&token=tok").body, success_page);
    ASSERT_TRUE(wait_finished(*t.shell, *attempt));
    EXPECT_EQ(page_scripts(), std::vector<std::string>{token_storage_script("tok", "https://app.brightmoor.net")});
}

TEST_F(DesktopSignIn, WindowFailuresAfterAValidCallbackAreIgnored) {
    t.shell->failing = {"evaluate_script", "show"};
    const auto [attempt, url] = begin();
    t.shell->clear_calls();
    EXPECT_EQ(send_to_loopback(url.port, "/?state=" + url.state + "&token=tok").body, success_page);
    ASSERT_TRUE(wait_finished(*t.shell, attempt));
    EXPECT_EQ(t.shell->calls(),
              (std::vector<std::string>{"evaluate_script main", "show main", "unminimise main", "focus main"}));
}

TEST(DesktopSignInWithoutMainWindow, ShowsSuccessAndDropsTheToken) {
    testing::TestApp t;
    const auto attempt = begin_desktop_sign_in(t.app, "");
    ASSERT_TRUE(attempt.has_value());
    const auto url = read_connect_url(t.shell->opened_urls().at(0));
    EXPECT_EQ(send_to_loopback(url.port, "/?state=" + url.state + "&token=tok").body, success_page);
    ASSERT_TRUE(wait_finished(*t.shell, *attempt));
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"open_in_browser " + t.shell->opened_urls().at(0)});
}

// Starts an attempt while the process may open no descriptor; the exit
// status says whether it ended at once with nothing opened.
[[noreturn]] void begin_without_descriptors() {
    testing::TestApp t;
    // UBSan checks a class's type through a pipe the first time it meets it;
    // let it meet the listener while descriptors are still to be had.
    (void)LoopbackListener::open();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
    rlimit none = limit;
    none.rlim_cur = 0;
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) std::exit(2);
    const auto attempt = begin_desktop_sign_in(t.app, "d");
    // The sanitizers' exit checks need descriptors again.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
    std::exit(!attempt && t.shell->calls().empty() ? 0 : 1);
}

TEST(DesktopSignInWithoutSockets, ReportsTheBindFailureAndOpensNothing) {
    // A process of its own, since it takes away every new descriptor.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(begin_without_descriptors(), ::testing::ExitedWithCode(0), "^loopback bind failed: [^\n]+\n$");
}

}  // namespace
}  // namespace nimbra::signin
