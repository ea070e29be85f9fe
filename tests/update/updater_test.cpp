/*
 * Checks what opening the updater gathers before any request is made: settings from the
 * configuration, identity and version of the program, and paths, arguments and variables of the
 * running process. Most tests hand in a fixed environment so that the results do not depend on the
 * machine; one goes through the application handle alone to cover the defaults. Failures are
 * checked by both message and error kind.
 */
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace nimbra::update {
namespace {

using testing::UpdaterFixture;

// Opens with the fixture's default Windows environment and checks the result field by field. The
// user agent is made from the current version, and the extract path is the folder that holds the
// executable, not the executable itself.
TEST(OpenUpdater, TakesTheSettingsAndTheIdentity) {
    UpdaterFixture fixture(testing::updater_section({"https://u.example/latest.json"}));
    const auto updater = fixture.open();
    EXPECT_EQ(updater.endpoints, std::vector<std::string>{"https://u.example/latest.json"});
    EXPECT_EQ(updater.pubkey, testing::pubkey_setting());
    EXPECT_EQ(updater.install_mode, InstallMode::passive);
    EXPECT_TRUE(updater.installer_arguments.empty());
    EXPECT_EQ(updater.product_name, "Nimbra");
    EXPECT_EQ(dotted_text(updater.current_version), "1.0.1");
    EXPECT_EQ(updater.os, "windows");
    EXPECT_EQ(updater.arch, "x86_64");
    // Empty means that no platform was chosen explicitly.
    EXPECT_FALSE(updater.target);
    EXPECT_EQ(updater.installer_kind, "nsis");
    EXPECT_EQ(updater.extract_path, "/opt/nimbra");
    EXPECT_EQ(updater.temp_folder, fixture.temp.path());
    EXPECT_EQ(updater.http.user_agent, "nimbra-updater/1.0.1");
    EXPECT_FALSE(updater.http.accept_invalid_certificates);
    EXPECT_FALSE(updater.http.accept_invalid_hostnames);
}

TEST(OpenUpdater, NamesTheSystemItRunsOnAndTheDebianTools) {
    // Default-constructed on purpose: these are the values a real run starts from, so the expected
    // system depends on the platform the test is built for.
    const UpdaterEnvironment real;
#if defined(_WIN32)
    EXPECT_EQ(real.os, "windows");
#else
    EXPECT_EQ(real.os, "linux");
#endif
    EXPECT_EQ(real.package_tools.elevator, build::update_elevator);
    EXPECT_EQ(real.package_tools.package_tool, build::update_package_tool);
    EXPECT_EQ(real.installed_launcher, build::installed_launcher);

    // From here on the fixture stands in for a Debian installation, so the rest of the test gives
    // the same result on either platform.
    UpdaterFixture fixture(testing::updater_section({"https://u.example/latest.json"}), testing::linux_deb);
    const auto updater = fixture.open();
    EXPECT_EQ(updater.os, "linux");
    EXPECT_EQ(updater.installer_kind, "deb");
    EXPECT_EQ(updater.installed_launcher, build::installed_launcher);
    // An installer kind the updater does not know counts as none.
    fixture.test_app.config->installer_kind = "snap";
    // The configuration is changed after the first open, and a second open sees the change, so the
    // kind is read anew each time. Unknown kinds become an empty string and not an error.
    EXPECT_EQ(fixture.open().installer_kind, "");
}

// Each row changes one thing from a working setup. The bare path `nimbra` has no parent folder, so
// no extract path can be derived from it. The last row shows that an error from parsing the
// settings comes through with its text and kind intact.
TEST(OpenUpdater, FailsWithItsTexts) {
    const struct {
        std::string section;
        std::string os = "windows";
        std::string arch = "x86_64";
        std::optional<std::filesystem::path> executable = "/opt/nimbra/nimbra";
        std::string message;
        ErrorKind kind;
    } cases[] = {
        {R"({"endpoints":[],"pubkey":"k"})", "windows", "x86_64", "/opt/nimbra/nimbra",
         "Updater does not have any endpoints set.", ErrorKind::invalid_input},
        {testing::updater_section({"https://u.example/l"}), "windows", "x86_64", std::filesystem::path("nimbra"),
         "Failed to determine updater package extract path.", ErrorKind::not_found},
        {testing::updater_section({"https://u.example/l"}), "haiku", "x86_64", "/opt/nimbra/nimbra",
         "Unsupported OS, expected one of `linux`, `darwin` or `windows`.", ErrorKind::unsupported},
        {testing::updater_section({"https://u.example/l"}), "windows", "riscv64", "/opt/nimbra/nimbra",
         "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.",
         ErrorKind::unsupported},
        {R"({"endpoints":["http://u.example/l"],"pubkey":"k"})", "windows", "x86_64", "/opt/nimbra/nimbra",
         "invalid configuration for service \"updater\": The configured updater endpoint must use a secure "
         "protocol like `https`.",
         ErrorKind::invalid_input},
    };
    for (const auto& c : cases) {
        UpdaterFixture fixture(c.section);
        // A fresh copy for each row, so one row's system or architecture does not carry over.
        auto environment = UpdaterFixture::environment();
        environment.os = c.os;
        environment.arch = c.arch;
        fixture.test_app.process->executable = c.executable;
        const auto updater = open_updater(fixture.test_app.app, environment);
        // Has to stop the test here, as reading the error of a successful result is not valid.
        ASSERT_FALSE(updater) << c.message;
        EXPECT_EQ(updater.error().message, c.message);
        EXPECT_EQ(updater.error().kind, c.kind) << c.message;
    }
}

// Calls the overload without an environment, so the arguments, `SYSTEMROOT` and the executable
// must come from the fake process behind the handle. The argument with a space has to stay one
// element.
TEST(OpenUpdater, ReadsTheRunningProcessThroughTheHandle) {
    UpdaterFixture fixture(testing::updater_section({"https://u.example/latest.json"}));
    fixture.test_app.process->argument_list = {"--flag", "My Files"};
    fixture.test_app.process->variables["SYSTEMROOT"] = "D:\\Win";
    const auto updater = open_updater(fixture.test_app.app);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->extract_path, "/opt/nimbra");
    EXPECT_EQ(updater->process_arguments, (std::vector<std::string>{"--flag", "My Files"}));
    EXPECT_EQ(updater->temp_folder, fixture.temp.path());
    EXPECT_EQ(updater->system_root, "D:\\Win");
    EXPECT_EQ(updater->os, update_os);  // the system it was built for
    EXPECT_EQ(updater->arch, "x86_64");

    // With no executable known at all the result is the same error as for a path without a folder.
    fixture.test_app.process->executable.reset();
    const auto without = open_updater(fixture.test_app.app);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "Failed to determine updater package extract path.");
}

}  // namespace
}  // namespace nimbra::update
