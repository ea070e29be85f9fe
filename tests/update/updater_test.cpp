#include "update/updater.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace nimbra::update {
namespace {

using testing::UpdaterFixture;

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
    EXPECT_FALSE(updater.target);
    EXPECT_EQ(updater.installer_kind, "nsis");
    EXPECT_EQ(updater.extract_path, "/opt/nimbra");
    EXPECT_EQ(updater.temp_folder, fixture.temp.path());
    EXPECT_EQ(updater.http.user_agent, "nimbra-updater/1.0.1");
    EXPECT_FALSE(updater.http.accept_invalid_certificates);
    EXPECT_FALSE(updater.http.accept_invalid_hostnames);
}

TEST(OpenUpdater, FailsWithItsTexts) {
    const struct {
        std::string section;
        std::string os = "windows";
        std::string arch = "x86_64";
        std::optional<std::filesystem::path> executable = "/opt/nimbra/nimbra";
        std::string message;
    } cases[] = {
        {R"({"endpoints":[],"pubkey":"k"})", "windows", "x86_64", "/opt/nimbra/nimbra",
         "Updater does not have any endpoints set."},
        {testing::updater_section({"https://u.example/l"}), "windows", "x86_64", std::filesystem::path("nimbra"),
         "Failed to determine updater package extract path."},
        {testing::updater_section({"https://u.example/l"}), "haiku", "x86_64", "/opt/nimbra/nimbra",
         "Unsupported OS, expected one of `linux`, `darwin` or `windows`."},
        {testing::updater_section({"https://u.example/l"}), "windows", "riscv64", "/opt/nimbra/nimbra",
         "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`."},
        {R"({"endpoints":["http://u.example/l"],"pubkey":"k"})", "windows", "x86_64", "/opt/nimbra/nimbra",
         "invalid configuration for service \"updater\": The configured updater endpoint must use a secure "
         "protocol like `https`."},
    };
    for (const auto& c : cases) {
        UpdaterFixture fixture(c.section);
        auto environment = fixture.environment();
        environment.os = c.os;
        environment.arch = c.arch;
        environment.executable = c.executable;
        const auto updater = open_updater(fixture.test_app.app, environment);
        ASSERT_FALSE(updater) << c.message;
        EXPECT_EQ(updater.error().message, c.message);
    }
}

TEST(OpenUpdater, TheRealEnvironmentReadsTheRunningProcess) {
    UpdaterFixture fixture(testing::updater_section({"https://u.example/latest.json"}));
    const auto updater = open_updater(fixture.test_app.app);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->extract_path, std::filesystem::read_symlink("/proc/self/exe").parent_path());
    EXPECT_FALSE(updater->temp_folder.empty());
    EXPECT_EQ(updater->os, "windows");
    EXPECT_EQ(updater->arch, "x86_64");
}

TEST(ProcessArguments, AreTheOnesAfterTheProgramPath) {
    // ctest runs each case with its filter argument; the program path is dropped.
    const auto arguments = own_process_arguments();
    const auto cmdline = testing::read_file("/proc/self/cmdline");
    std::size_t count = 0;
    for (const char c : cmdline) count += c == '\0';
    EXPECT_EQ(arguments.size(), count - 1);
    for (const auto& argument : arguments) EXPECT_NE(cmdline.find(argument), std::string::npos);
}

TEST(UserTempFolder, IsTmpdirOrTmp) {
    const char* saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(user_temp_folder(), "/var/tmp/x");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(user_temp_folder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(user_temp_folder(), "/tmp");
    if (saved) setenv("TMPDIR", kept.c_str(), 1);
}

}  // namespace
}  // namespace nimbra::update
