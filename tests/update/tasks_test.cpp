/*
 * Runs the update check and install tasks against local HTTP servers and a recording shell, and
 * compares the exact script text that reaches the page. A test sets the server's replies, builds
 * an UpdaterFixture whose endpoint points at that server, starts a task and then pumps the main
 * loop through tasks_finished. Results such as scripts, exits, installer starts and restarts are
 * read after that pump, because the tasks work in the background and hand their outcome to the
 * main thread. Server hit counts show how far a task got before it stopped. The last test checks
 * the script builders directly, with no task or server.
 */
#include "update/tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "bridge/page_command.hpp"
#include "bridge/page_script.hpp"
#include "build_settings.hpp"
#include "common/background_task.hpp"
#include "support.hpp"
#include "update/messages.hpp"
#include "update/minisign.hpp"

namespace nimbra::update {
namespace {

// The page that asks for the commands, as the shell reports it.
const std::string service_page = "https://app.brightmoor.net/task";

using testing::LoopbackServer;
using testing::UpdaterFixture;

// The plain commands fit a bridge row that reads no parameters as they are.
static_assert(std::is_same_v<decltype(&check_for_update), void (*)(const AppHandle&)>);
static_assert(std::is_same_v<decltype(&install_update), void (*)(const AppHandle&)>);

// Runs the main thread's event loop until every spawned task has ended and
// what they asked of the windows is done; false after 30 s.
bool tasks_finished(platform::RecordingShell& shell) {
    // The loop has to run here and not just wait: outcomes are posted to the main thread, so
    // sleeping until the count reached zero would leave the scripts undelivered.
    return shell.run_posted_until([] { return running_background_tasks() == 0; });
}

// Builds a release manifest with a single windows-x86_64 entry. Notes have three forms: a string,
// a null that is written out as null, and a discarded value that leaves the key out. The url and
// signature are copied in unchecked, so a test that stops before the download can pass dummies.
std::string manifest(const std::string& version, const nlohmann::json& notes, const std::string& url,
                     const std::string& signature) {
    nlohmann::json json = {{"version", version},
                           {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", signature}}}}}};
    // A null is not discarded, so it passes this test and gives "notes":null. A discarded value
    // must be kept out, since dumping it would not give valid JSON.
    if (!notes.is_discarded()) json["notes"] = notes;
    return json.dump();
}

// Chooses which entry point a table row calls, check_for_update_with or install_update_with.
enum class Task { check, install };

// One row of the outcome table: what the server answers for the manifest and the package, and the
// one script the page must then receive.
struct FlowCase {
    std::string name;
    Task task;
    testing::Reply manifest_reply;
    testing::Reply package_reply;
    std::string script;
    // Last and defaulted, so that rows can leave it out; a field added after it would force them
    // to spell it out.
    bool installers_supported = true;
};

// Covers outcomes in which the program stays as it is. A check names the version, so 1.0.1 answers
// with '1.0.1', while an install that finds nothing new answers with ''. The 204 check row has no
// body, so its '1.0.1' cannot come from the server.
TEST(UpdateTasks, ThePageHearsTheOutcome) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    LoopbackServer server;
    const auto package_url = server.url("/package");
    // Signs the same bytes that ok_package serves. The "other key" row signs these bytes too but
    // with another key, so the key is the one thing wrong there.
    const auto signed_nsis = testing::sign(nsis);
    // Stands for "no notes key at all" in manifest(), as opposed to the nullptr row, where the key
    // is present and null. Both must give the page an empty string.
    const auto discarded = nlohmann::json(nlohmann::json::value_t::discarded);
    const auto ok_package = testing::Reply{200, nsis, "application/octet-stream"};
    // Scripts are written out in full so that quoting is checked too. In "notes escaped" the notes
    // hold a real line feed, an apostrophe and one backslash; the script must carry them as \n, \'
    // and \\. In "newer" the manifest says v1.1.0 and the page hears 1.1.0, without the v.
    const FlowCase cases[] = {
        {"same version",
         Task::check,
         {200, manifest("1.0.1", "Fixes", package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('1.0.1')"},
        {"newer",
         Task::check,
         {200, manifest("v1.1.0", "Fixes", package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','Fixes')"},
        {"notes escaped",
         Task::check,
         {200, manifest("1.1.0", "Line one\nit's \\ done", package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','Line one\\nit\\'s \\\\ done')"},
        {"no notes",
         Task::check,
         {200, manifest("1.1.0", discarded, package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','')"},
        {"null notes",
         Task::check,
         {200, manifest("1.1.0", nullptr, package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','')"},
        {"204 check",
         Task::check,
         {204, ""},
         ok_package,
         "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('1.0.1')"},
        {"204 install",
         Task::install,
         {204, ""},
         ok_package,
         "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')"},
        {"same version install",
         Task::install,
         {200, manifest("1.0.1", "Fixes", package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')"},
        {"500 check",
         Task::check,
         {500, "oops", "text/plain"},
         ok_package,
         "typeof nbUpdateError==='function'&&nbUpdateError('Could not fetch a valid release JSON from the remote')"},
        {"500 install",
         Task::install,
         {500, "oops", "text/plain"},
         ok_package,
         "typeof nbUpdateError==='function'&&nbUpdateError('Could not fetch a valid release JSON from the remote')"},
        {"download 404",
         Task::install,
         {200, manifest("1.1.0", "Fixes", package_url, signed_nsis)},
         {404, "", "text/plain"},
         "typeof nbUpdateError==='function'&&nbUpdateError('`Download request failed with status: 404 Not Found`')"},
        {"other key",
         Task::install,
         {200, manifest("1.1.0", "Fixes", package_url, testing::sign(nsis, testing::Algorithm::prehashed, "other"))},
         ok_package,
         "typeof nbUpdateError==='function'&&nbUpdateError('The signature was created with a different key than the "
         "one provided')"},
        {"not supported",
         Task::install,
         {200, manifest("1.1.0", "Fixes", package_url, signed_nsis)},
         ok_package,
         "typeof nbUpdateError==='function'&&nbUpdateError('Installing updates is not supported on this system')",
         false},
    };
    for (const auto& c : cases) {
        // The server is shared by all rows, so both replies are set again on each pass; otherwise
        // the 404 package or a 500 manifest would leak into the next row.
        server.reply("/latest.json", c.manifest_reply);
        server.reply("/package", c.package_reply);
        // A new fixture for each row starts with an empty script list, which lets the comparison
        // below expect exactly one entry.
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
        // Set before the task starts, since the install consults the shell while it runs.
        fixture.test_app.shell->installers_supported = c.installers_supported;
        if (c.task == Task::check)
            check_for_update_with(fixture.test_app.app, UpdaterFixture::environment());
        else
            install_update_with(fixture.test_app.app, UpdaterFixture::environment());
        // An assertion, not an expectation: with a task still running, the recorded results would
        // be incomplete, so the remaining rows are given up as well.
        ASSERT_TRUE(tasks_finished(*fixture.test_app.shell)) << c.name;
        // Comparing whole vectors also fails on a second or repeated script, not just on a wrong
        // one.
        EXPECT_EQ(fixture.scripts(), std::vector<std::string>{c.script}) << c.name;
        // A failed install leaves the program as it was.
        EXPECT_FALSE(fixture.test_app.shell->cleaned_up()) << c.name;
        EXPECT_TRUE(fixture.exits().empty()) << c.name;
    }
}

// The counterpart of the table above: on success the installer is started once, the program exits
// once and no script is sent.
TEST(UpdateTasks, ASuccessfulInstallHandsOffAndThePageHearsNothing) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    LoopbackServer server;
    server.reply("/latest.json", {200, manifest("1.1.0", "Fixes", server.url("/package"), testing::sign(nsis))});
    server.reply("/package", {200, nsis, "application/octet-stream"});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));

    install_update_with(fixture.test_app.app, UpdaterFixture::environment());
    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    EXPECT_TRUE(fixture.scripts().empty());
    // Must stop the test when the list is empty, because the next line indexes its first element.
    ASSERT_EQ(fixture.test_app.shell->installer_starts().size(), 1u);
    // The name carries the manifest's version, 1.1.0; the URL ends in /package and gives no usable
    // file name.
    EXPECT_EQ(fixture.test_app.shell->installer_starts()[0].file.filename(), "Nimbra-1.1.0-installer.exe");
    EXPECT_EQ(fixture.exits().size(), 1u);
    // The install fetched the manifest anew.
    EXPECT_EQ(server.hits("/latest.json"), 1u);
}

// Follows the Debian path, where the package is installed by running a program and the shell then
// restarts into the installed launcher. The rows stop at different points: before any request,
// after the download, after the program has run, or not at all.
TEST(UpdateTasks, ADebianCopyInstallsAndRestartsOrTellsThePageWhyNot) {
    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    auto tampered = deb;
    // Flips one bit in the middle byte. The length stays the same, so the signature check is what
    // has to notice it. The cast is needed because ^ on chars yields an int.
    tampered[deb.size() / 2] = static_cast<char>(tampered[deb.size() / 2] ^ 0x04);
    const std::string error = "typeof nbUpdateError==='function'&&nbUpdateError(";
    const struct {
        std::string name;
        testing::Installation installation;
        // The bytes the server sends. The manifest's signature is made from the untouched package
        // in all rows, so serving the altered copy makes the two disagree.
        std::string served;
        // What the fake process reports for the install program. A first value of 126 must be told
        // to the page as a refused permission, and 0 counts as installed.
        platform::ProgramRun run;
        std::string script;  // empty: the page hears nothing
        bool restarted;
        // False for "tampered" and "source build": neither may get as far as running a program.
        bool programs_run;
        // A full run makes 2, one for the manifest and one for the package. A source build makes
        // 0, as it is turned away before the network is touched.
        std::size_t requests;  // manifest and package requests
    } cases[] = {
        {"installed", testing::linux_deb, deb, {0, 0, ""}, "", true, true, 2},
        {"refused",
         testing::linux_deb,
         deb,
         {126, 0, ""},
         error + "'The update was not installed: permission to install it was refused.')",
         false,
         true,
         2},
        {"tampered",
         testing::linux_deb,
         tampered,
         {0, 0, ""},
         error + "'The signature verification failed')",
         false,
         false,
         2},
        {"source build",
         testing::linux_source,
         deb,
         {0, 0, ""},
         error + bridge::quote_script_string(unpackaged_copy_message) + ")",
         false,
         false,
         0},
    };
    for (const auto& c : cases) {
        // Made anew for each row, because requests() is compared with a total that must start from
        // zero.
        LoopbackServer server;
        // Both keys lead to the same package and signature, so the outcome does not hinge on which
        // of them the updater picks.
        const nlohmann::json platforms = {
            {"linux-x86_64-deb", {{"url", server.url("/nimbra.deb")}, {"signature", testing::sign(deb)}}},
            {"linux-x86_64", {{"url", server.url("/nimbra.deb")}, {"signature", testing::sign(deb)}}}};
        server.reply("/latest.json", {200, nlohmann::json{{"version", "1.1.0"}, {"platforms", platforms}}.dump()});
        server.reply("/nimbra.deb", {200, c.served, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), c.installation);
        // Has to be in place before the install starts, as the task runs the program in the
        // background.
        fixture.test_app.process->program_outcome = c.run;

        install_update_with(fixture.test_app.app, fixture.installed_environment());
        ASSERT_TRUE(tasks_finished(*fixture.test_app.shell)) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        // "refused" expects one run as well: the program was started and its result was the
        // refusal.
        EXPECT_EQ(fixture.test_app.process->programs_run.size(), c.programs_run ? 1u : 0u) << c.name;
        if (c.restarted) {
            EXPECT_EQ(fixture.test_app.shell->restarted_into(), std::filesystem::path(build::installed_launcher));
            // The tray's clean-up ran and the windows went before the exec.
            EXPECT_TRUE(fixture.test_app.shell->window_labels().empty());
            EXPECT_FALSE(fixture.test_app.shell->window("main"));
        } else {
            EXPECT_FALSE(fixture.test_app.shell->restarted_into()) << c.name;
            EXPECT_EQ(fixture.scripts(), std::vector<std::string>{c.script}) << c.name;
        }
        // Holds for the restarted row too: a restart is recorded by restarted_into and not as an
        // exit.
        EXPECT_TRUE(fixture.exits().empty()) << c.name;
    }
}

// The package installs but the restart fails, so the program goes on running and must say so on
// the page.
TEST(UpdateTasks, ARestartThatCannotHappenTellsThePage) {
    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    LoopbackServer server;
    // Uses the flat manifest form, with url and signature at the top level and no platforms
    // object.
    server.reply("/latest.json", {200, nlohmann::json{{"version", "1.1.0"},
                                                      {"url", server.url("/nimbra.deb")},
                                                      {"signature", testing::sign(deb)}}
                                           .dump()});
    server.reply("/nimbra.deb", {200, deb, "application/octet-stream"});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), testing::linux_deb);
    // Makes the recording shell fail the restart call, which comes after the install itself has
    // succeeded.
    fixture.test_app.shell->failing.insert("restart_into");

    install_update_with(fixture.test_app.app, fixture.installed_environment());
    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    ASSERT_EQ(fixture.scripts().size(), 1u);
    // Compares just the beginning, up to the opening parenthesis; the reason that follows it is
    // left open.
    EXPECT_TRUE(fixture.scripts()[0].starts_with(
        "typeof nbUpdateError==='function'&&nbUpdateError('The update was installed, but Nimbra could not restart "
        "into it ("))
        << fixture.scripts()[0];
    // The clean-up must not have run, since the program stays in use after the failed restart.
    EXPECT_FALSE(fixture.test_app.shell->cleaned_up());
}

TEST(UpdateTasks, OpenUpdaterFailuresReachThePage) {
    // An empty endpoint list makes the updater fail as it is opened, so no server is needed here.
    UpdaterFixture fixture(R"({"endpoints":[],"pubkey":"k"})");
    check_for_update_with(fixture.test_app.app, UpdaterFixture::environment());
    install_update_with(fixture.test_app.app, UpdaterFixture::environment());
    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    const std::string error =
        "typeof nbUpdateError==='function'&&nbUpdateError('Updater does not have any endpoints set.')";
    // Both tasks fail with the same text, so the order in which they end does not matter. The
    // extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(fixture.scripts(), (std::vector<std::string>{error, error}));
}

// Requests that arrive while a task of the same kind is running join it and do not start another.
// A check and an install are different kinds and may run together.
TEST(UpdateTasks, OneCheckAndOneInstallRunAtATimeAndLaterRequestsHearTheirOutcome) {
    LoopbackServer server;
    // The version equals the running one, so the tasks end at the manifest and the dummy url and
    // signature go unused.
    server.reply("/latest.json", {200, manifest("1.0.1", "Fixes", "https://u.example/p", "s")});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    const auto environment = UpdaterFixture::environment();
    // Binds the real command names to the variants that take an environment, so that requests pass
    // through the page bridge but use the test's settings. The lambdas hold their own copies of
    // the environment.
    const bridge::CommandTable commands = {
        bridge::command("__nb_check_update", bridge::RunsOn::main_thread,
                        [environment](const AppHandle& app) { check_for_update_with(app, environment); }),
        bridge::command("__nb_do_update", bridge::RunsOn::main_thread,
                        [environment](const AppHandle& app) { install_update_with(app, environment); })};

    // Replies are held back so that the first check and the first install are still running when
    // the later requests come in. Without this an early finish would let a later request start a
    // new task, and the hit count could exceed 2.
    server.hold();
    // Many markers in quick succession, through the page bridge; each
    // returns at once.
    constexpr int requests = 300;
    for (int i = 0; i < requests; ++i) {
        bridge::run_page_command(fixture.test_app.app, commands, service_page, "https://app.brightmoor.net/task?__nb_check_update=1");
        bridge::run_page_command(fixture.test_app.app, commands, service_page, "https://app.brightmoor.net/task?__nb_do_update=1");
    }
    // One check and one install wait on the server side by side, and
    // nothing has reached the page yet.
    ASSERT_TRUE(server.wait_for_requests(2));
    // 600 commands were issued, 300 of each kind, yet only two tasks exist.
    EXPECT_EQ(running_background_tasks(), 2u);
    EXPECT_TRUE(fixture.scripts().empty());
    server.release();

    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    // The proof of sharing: two fetches served all 600 requests.
    EXPECT_EQ(server.hits("/latest.json"), 2u);
    const std::string checked = "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('1.0.1')";
    const std::string installed = "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')";
    // Kept in one local vector so that begin and end in the counts below belong to the same
    // container.
    const auto scripts = fixture.scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), checked), requests);
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), installed), requests);
    // 300 checked plus 300 installed makes 600, so together with the two counts this rules out any
    // other script.
    EXPECT_EQ(scripts.size(), static_cast<std::size_t>(2 * requests));

    // Once a task has ended, the next request starts a new one.
    check_for_update_with(fixture.test_app.app, environment);
    // The server was released above, so this check gets its reply at once and raises the hits from
    // 2 to 3.
    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    EXPECT_EQ(server.hits("/latest.json"), 3u);
    EXPECT_EQ(fixture.scripts().back(), checked);
}

// What the page hears when a server stalls, sends too much, or leaves https.
TEST(UpdateTasks, BoundedAndHttpsOnlyRequestsReachThePage) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    // Speaks https, while `plain` below speaks http and is there to be refused.
    LoopbackServer secure(true);
    LoopbackServer plain;
    // Promises 500 bytes, sends a single one and then goes quiet, so the low-speed limit has to
    // end the transfer.
    testing::StallingServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n", "{");
    // The trailing 4096 zero bytes compress well, which makes the unpacked content larger than the
    // archive. The last row depends on that gap.
    const auto big_zip = testing::make_zip({{"setup.exe", nsis + std::string(4096, '\0')}});
    secure.reply("/nsis", {200, nsis, "application/octet-stream"});
    secure.reply("/big-zip", {200, big_zip, "application/octet-stream"});
    secure.redirect("/to-http", plain.url("/latest.json"), 302);
    // The wrapping adds 12 bytes to 1024 * 1024 letters, so the body is 1048588 bytes, just over
    // the 1048576 allowed.
    secure.reply("/huge.json", {200, "{\"notes\":\"" + std::string(std::size_t{1024} * 1024, 'n') + "\"}"});
    // The plain server offers a complete, correctly signed release. A task that did follow the
    // http address would find a working update, so the refusal cannot be mistaken for a failed
    // download.
    plain.reply("/latest.json", {200, manifest("1.1.0", "Fixes", plain.url("/nsis"), testing::sign(nsis))});
    plain.reply("/nsis", {200, nsis, "application/octet-stream"});
    const auto error = [](const std::string& text) {
        return "typeof nbUpdateError==='function'&&nbUpdateError('" + text + "')";
    };
    const struct {
        std::string name;
        Task task;
        std::string endpoint;
        std::string package_url;  // the manifest's, served at /latest.json of `secure`
        std::string package;      // what it signs
        std::string script;
    } cases[] = {
        {"stalled manifest", Task::check, stalled.url("/latest.json"), "", "",
         error("Operation too slow. Less than 1 bytes/sec transferred the last 2 seconds")},
        {"huge manifest", Task::check, secure.url("/huge.json"), "", "",
         error("the response is larger than 1048576 bytes, the most the updater takes")},
        {"redirect to http", Task::check, secure.url("/to-http"), "", "",
         error("refused `" + plain.url("/latest.json") + "`: updates travel over `https` only")},
        {"http package", Task::install, secure.url("/latest.json"), plain.url("/nsis"), nsis,
         error("refused `" + plain.url("/nsis") + "`: updates travel over `https` only")},
        {"ftp package", Task::install, secure.url("/latest.json"), "ftp://127.0.0.1/nsis", nsis,
         error("refused `ftp://127.0.0.1/nsis`: updates travel over `https` only")},
        {"package over the bound", Task::install, secure.url("/latest.json"), secure.url("/nsis"), nsis,
         error("the response is larger than " + std::to_string(nsis.size() - 1) +
               " bytes, the most the updater takes")},
        {"archive unpacking past the bound", Task::install, secure.url("/latest.json"), secure.url("/big-zip"), big_zip,
         error("the archive unpacks to more than " + std::to_string(big_zip.size()) +
               " bytes, the most an update may hold")},
    };
    for (const auto& c : cases) {
        // Check rows leave package_url empty because their endpoints are not /latest.json on
        // `secure`; they need no manifest set.
        if (!c.package_url.empty())
            secure.reply("/latest.json", {200, manifest("1.1.0", "Fixes", c.package_url, testing::sign(c.package))});
        // Insecure transport off, as in the real build, but for the stalling
        // server, which speaks plain HTTP.
        const bool insecure = c.endpoint.starts_with("http:");
        // The colon in the "http:" prefix matters: an https address has an s in that place and
        // does not match, so insecure transport stays off for it.
        UpdaterFixture fixture(testing::updater_section({c.endpoint}, testing::pubkey_setting(), insecure));
        auto environment = UpdaterFixture::environment();
        // Keeps the stalled row short, and is the 2 seconds that its expected message names.
        environment.low_speed_time = std::chrono::seconds(2);
        // One byte less than the installer, so "package over the bound" misses by the smallest
        // possible amount. The http and ftp rows are refused for their scheme before size comes
        // into it.
        environment.max_package_size = nsis.size() - 1;
        // Exactly the archive's size: the download still fits, and the bound is first exceeded
        // while unpacking.
        if (c.name == "archive unpacking past the bound") environment.max_package_size = big_zip.size();
        if (c.task == Task::check)
            check_for_update_with(fixture.test_app.app, environment);
        else
            install_update_with(fixture.test_app.app, environment);
        ASSERT_TRUE(tasks_finished(*fixture.test_app.shell)) << c.name;
        EXPECT_EQ(fixture.scripts(), std::vector<std::string>{c.script}) << c.name;
        EXPECT_TRUE(fixture.exits().empty()) << c.name;
    }
    // No row reached the plain server, neither through the redirect nor through the manifest's
    // package address, so the refusal comes before a connection is made.
    EXPECT_EQ(plain.hits("/latest.json"), 0u);
    EXPECT_EQ(plain.hits("/nsis"), 0u);
}

// The main window may be closed while a check is under way; the outcome then has nowhere to go and
// the task must still end normally.
TEST(UpdateTasks, WithoutAMainWindowTheScriptIsDropped) {
    LoopbackServer server;
    server.reply("/latest.json", {204, ""});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    // Closed before the check starts, so the window is certain to be gone when the script is due.
    ASSERT_TRUE(fixture.test_app.shell->close("main"));
    check_for_update_with(fixture.test_app.app, UpdaterFixture::environment());
    ASSERT_TRUE(tasks_finished(*fixture.test_app.shell));
    // Shows that the check really ran and did not stop early for want of a window.
    EXPECT_EQ(server.hits("/latest.json"), 1u);
    // Delivering the outcome must not bring the window back.
    EXPECT_FALSE(fixture.test_app.shell->window("main"));
}

TEST(PageScripts, AreBuiltByThePageScriptRule) {
    EXPECT_EQ(up_to_date_script("1.0.1"), "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('1.0.1')");
    // The install's "nothing new" answer takes no version and passes an empty string, which is how
    // the page's function is called in the install rows above.
    EXPECT_EQ(fixed_up_to_date_script(), "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')");
    EXPECT_EQ(available_script("1.1.0", "Fixes"),
              "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','Fixes')");
    // Carriage return and line feed are escaped one by one: the input's real CR LF becomes the
    // four characters \r\n, and both apostrophes gain a backslash, so the text cannot end the
    // script's string early.
    EXPECT_EQ(error_script("a 'b'\r\n"), "typeof nbUpdateError==='function'&&nbUpdateError('a \\'b\\'\\r\\n')");
}

}  // namespace
}  // namespace nimbra::update
