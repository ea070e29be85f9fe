// The page scripts' messages from the shell's web-process extension, in a real
// window: a command address reaches the navigation hook only when the
// top-level document announced it, never a frame's, and not at all without
// the extension (a lost message fails safe).
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/page_messages.hpp"
#include "platform/gtk/user_messages.hpp"

namespace nimbra::platform::gtk {
namespace {

// The top document holds a frame that tries a command address for itself
// first; then the top tries one, and last goes to /after, which ends the test.
constexpr const char* top_page = R"(<!doctype html><iframe src="/frame"></iframe><script>
  window.addEventListener('message', function () {
    location.href = '/command?top';
    setTimeout(function () { location.href = '/after'; }, 300);
  });
</script>)";
constexpr const char* frame_page = R"(<!doctype html><script>
  location.href = '/command?frame';
  setTimeout(function () { parent.postMessage('tried', '*'); }, 300);
</script>)";

class LoopbackPages {
public:
    LoopbackPages() {
        server_.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content(top_page, "text/html"); });
        server_.Get("/frame",
                    [](const httplib::Request&, httplib::Response& r) { r.set_content(frame_page, "text/html"); });
        server_.Get(".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("<p>", "text/html"); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackPages() {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Runs a window on the top page and answers the command addresses that
// reached its page command, in order, once the page went on to /after.
std::vector<std::string> commands_heard(const std::filesystem::path& web_extensions) {
    LoopbackPages pages;
    GtkShell shell("net.brightmoor.task.page-messages", {}, web_extensions);
    std::vector<std::string> commands;
    const auto is_command = [](const std::string& url) { return url.find("/command?") != std::string::npos; };
    RunHooks hooks;
    hooks.setup = [&] {
        WindowSpec window;
        window.label = "main";
        window.url = pages.url("/");
        window.command_markers = {"/command?"};
        window.command_address = is_command;
        window.page_command = [&](const std::string&, const std::string& url) { commands.push_back(url); };
        window.navigation_hook = [&](const std::string& url) {
            if (is_command(url)) {
                ADD_FAILURE() << "a command address reached the hook: " << url;
                return false;
            }
            // Not from inside the view's own policy decision.
            if (url == pages.url("/after")) shell.run_on_main_thread([&shell] { (void)shell.request_exit(0); });
            return true;
        };
        EXPECT_TRUE(shell.create_window(std::move(window)));
        // A window that never gets to /after fails the test, not the run.
        g_timeout_add_seconds(
            30,
            +[](gpointer s) {
                (void)static_cast<GtkShell*>(s)->request_exit(2);
                return G_SOURCE_REMOVE;
            },
            &shell);
    };
    const auto status = shell.run(std::move(hooks));
    EXPECT_TRUE(status && *status == 0) << "the page never went on to /after";
    for (auto& command : commands) command = command.substr(command.find("/command?"));
    return commands;
}

TEST(PageMessages, OnlyTheTopDocumentsOwnNavigationRunsACommand) {
    EXPECT_EQ(commands_heard(NIMBRA_WEB_EXTENSIONS), std::vector<std::string>{"/command?top"});
}

TEST(PageMessages, WithoutTheExtensionNoCommandRuns) { EXPECT_EQ(commands_heard({}), std::vector<std::string>{}); }

// What the UI takes from a user message: its string, only under the name it
// listens to.
TEST(PageMessages, TheUiReadsOnlyStringsOfItsOwnMessageName) {
    struct Case {
        const char* name;
        GVariant* parameters;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"nimbra-navigation", g_variant_new_string("http://a.test/x?y#z"), "http://a.test/x?y#z"},
        {"nimbra-navigation", g_variant_new_string(""), ""},
        {"nimbra-drag-region", g_variant_new_string("drag"), std::nullopt},
        {"nimbra-navigation", g_variant_new_int32(3), std::nullopt},
        {"nimbra-navigation", g_variant_new("(s)", "x"), std::nullopt},
        {"nimbra-navigation", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        WebKitUserMessage* message = webkit_user_message_new(c.name, c.parameters);
        g_object_ref_sink(message);
        EXPECT_EQ(page_message_text(message, "nimbra-navigation"), c.read) << c.name;
        g_object_unref(message);
    }
}

TEST(PageMessages, TheExtensionsDataHoldsEveryScriptInOrder) {
    GVariant* data = g_variant_ref_sink(page_scripts_data({{"a", "(function (send) {})"}, {"b", "x"}}));
    ASSERT_TRUE(g_variant_is_of_type(data, G_VARIANT_TYPE(page_scripts_type)));
    gchar* text = g_variant_print(data, FALSE);
    EXPECT_STREQ(text, "[('a', '(function (send) {})'), ('b', 'x')]");
    g_free(text);
    g_variant_unref(data);
}

}  // namespace
}  // namespace nimbra::platform::gtk
