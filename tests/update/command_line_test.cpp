/*
 * Pins the exact text of the command lines for the NSIS and MSI installers, and the path of
 * msiexec. Escaping is checked one argument at a time, then the parameter builders are compared as
 * whole strings, because the order of mode flags, application arguments and installer options
 * matters.
 */
#include "update/command_line.hpp"

#include <gtest/gtest.h>

namespace nimbra::update {
namespace {

// Quotes are added for an empty argument, a space or tab, or a leading slash; an inner quote alone
// only gets a backslash. Backslashes double just before a quote, the closing one included:
// `C:\Program Files\` ends in two, while the unquoted `C:\dir\` is unchanged.
TEST(CommandLine, NsisArgumentsAreEscaped) {
    const struct {
        std::string argument;
        std::string escaped;
    } cases[] = {
        {"plain", "plain"},
        {"My Files", "\"My Files\""},
        {"/hidden", "\"/hidden\""},
        {"", "\"\""},
        {"tab\there", "\"tab\there\""},
        {"say\"hi\"", "say\\\"hi\\\""},
        {"back\\\"slash", "back\\\\\\\"slash"},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"a\\\\b", "a\\\\b"},
        {"two words\"", "\"two words\\\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_nsis_argument(c.argument), c.escaped) << c.argument;
}

TEST(CommandLine, NsisParameters) {
    EXPECT_EQ(nsis_parameters(InstallMode::passive, {}, {}), "/P /R /UPDATE /ARGS");
    EXPECT_EQ(nsis_parameters(InstallMode::quiet, {}, {}), "/S /R /UPDATE /ARGS");
    EXPECT_EQ(nsis_parameters(InstallMode::basic_ui, {}, {}), "/UPDATE /ARGS");
    // The application's arguments follow /ARGS escaped; the installer's own come last, as given,
    // so /D=C:\Apps gets no quotes despite its slash.
    EXPECT_EQ(nsis_parameters(InstallMode::passive, {"My Files", "/hidden", "--x"}, {"/D=C:\\Apps", "/NCRC"}),
              "/P /R /UPDATE /ARGS \"My Files\" \"/hidden\" --x /D=C:\\Apps /NCRC");
}

// These quotes sit inside an already quoted property value, so they are doubled. For name=value
// only the value is wrapped, unless the name is empty as in `=x`.
TEST(CommandLine, MsiArgumentsAreWrappedForThePropertyValue) {
    const struct {
        std::string argument;
        std::string escaped;
    } cases[] = {
        {"My Files", "\"\"My Files\"\""},
        {"/hidden", "\"\"/hidden\"\""},
        {"", "\"\"\"\""},
        {"--mode=fast lane", "--mode=\"\"fast lane\"\""},
        {"=x", "\"\"=x\"\""},
        {"say\"hi", "\"\"say\\\"\"hi\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.argument), c.escaped) << c.argument;
}

TEST(CommandLine, MsiParameters) {
    const std::filesystem::path package = "C:\\Temp\\Nimbra-1.1.0-updater-Ab3dE9\\Nimbra-1.1.0-installer.msi";
    EXPECT_EQ(msi_parameters(package, InstallMode::passive, {}, {}),
              "/i " + package.string() + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    // Three quotes open LAUNCHAPPARGS: one starts the property value, two belong to `My Files`.
    EXPECT_EQ(msi_parameters(package, InstallMode::quiet, {"My Files", "/hidden"}, {"REBOOT=ReallySuppress"}),
              "/i " + package.string() +
                  " /quiet /promptrestart REBOOT=ReallySuppress AUTOLAUNCHAPP=True "
                  "LAUNCHAPPARGS=\"\"\"My Files\"\" \"\"/hidden\"\"\"");
    EXPECT_EQ(msi_parameters(package, InstallMode::basic_ui, {}, {}).substr(0, 3), "/i ");
    EXPECT_NE(msi_parameters(package, InstallMode::basic_ui, {}, {}).find(" /qb+ "), std::string::npos);
}

TEST(CommandLine, MsiPackagePathWithASpaceIsQuoted) {
    const std::filesystem::path package =
        "C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\Nimbra-1.1.0-updater-Ab3dE9\\Nimbra-1.1.0-installer.msi";
    EXPECT_EQ(msi_parameters(package, InstallMode::passive, {}, {}),
              "/i \"" + package.string() + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(CommandLine, MsiexecComesFromSystemRoot) {
    EXPECT_EQ(msiexec_path(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");
    // Without a system root only the bare program name is left.
    EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
}

}  // namespace
}  // namespace nimbra::update
