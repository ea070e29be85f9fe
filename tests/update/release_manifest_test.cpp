// A release that script/release made, checked by Nimbra's own code:
// tests/release runs this with NIMBRA_RELEASE_FOLDER (the release's folder)
// and NIMBRA_RELEASE_PUBKEY (the updater key setting the programs were built
// with). Without them there is no release to check, and it skips.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/manifest.hpp"

namespace nimbra::update {
namespace {

using testing::LoopbackServer;
using testing::UpdaterFixture;

std::string last_part(const std::string& url) { return url.substr(url.rfind('/') + 1); }

TEST(ReleaseManifest, EveryInstallationFindsItsPackageAndItVerifiesWithTheProgramsKey) {
    const char* folder_setting = std::getenv("NIMBRA_RELEASE_FOLDER");
    const char* pubkey = std::getenv("NIMBRA_RELEASE_PUBKEY");
    if (folder_setting == nullptr || pubkey == nullptr)
        GTEST_SKIP() << "no release to check: tests/release sets NIMBRA_RELEASE_FOLDER and NIMBRA_RELEASE_PUBKEY";
    const std::filesystem::path folder = folder_setting;
    const std::string text = testing::read_file(folder / "latest.json");
    const auto manifest = read_manifest_text(text);
    ASSERT_TRUE(manifest) << manifest.error().message;
    ASSERT_TRUE(manifest->platforms);
    const std::string version = folder.filename().string();
    EXPECT_EQ(dotted_text(manifest->version), version);

    // What each kind of copy asks for, and the package kind it must find.
    const struct {
        testing::Installation installation;
        std::string key;  // the entry it takes
        std::string extension;
    } cases[] = {
        {testing::linux_deb, "linux-x86_64-deb", ".deb"},
        {testing::linux_source, "linux-x86_64", ".deb"},
        {testing::windows_nsis, "windows-x86_64-nsis", ".exe"},
        {{"windows", ""}, "windows-x86_64", ".exe"},
    };
    const bool windows = manifest->platforms->contains("windows-x86_64-nsis");
    for (const auto& c : cases) {
        if (c.installation.os == "windows" && !windows) continue;  // made --without-windows
        const std::string name = c.installation.os + "-" + c.installation.kind;
        LoopbackServer server;
        // The manifest as the service serves it, its packages from the folder.
        auto served = nlohmann::json::parse(text);
        for (auto& [key, entry] : served["platforms"].items()) {
            const std::string file = last_part(entry["url"].get<std::string>());
            server.reply("/packages/" + file, {200, testing::read_file(folder / file), "application/octet-stream"});
            entry["url"] = server.url("/packages/" + file);
        }
        server.reply("/latest.json", {200, served.dump()});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}, pubkey), c.installation);
        const auto updater = fixture.open();

        const auto entry = choose_platform(*manifest, updater);
        ASSERT_TRUE(entry) << name << ": " << entry.error().message;
        EXPECT_EQ(entry->url, manifest->platforms->at(c.key).url) << name;
        EXPECT_TRUE(last_part(entry->url).ends_with(c.extension)) << name << ": " << entry->url;

        // The check the running program makes, and the download it verifies.
        const auto checked = check_update(updater);
        ASSERT_TRUE(checked) << name << ": " << checked.error().message;
        const std::string url = server.url("/packages/" + last_part(entry->url));
        const auto verified = download_verified_package(url, updater.http, updater.max_package_size, updater.pubkey,
                                                        entry->signature);
        ASSERT_TRUE(verified) << name << ": " << verified.error().message;
        EXPECT_EQ(*verified, testing::read_file(folder / last_part(entry->url))) << name;
        if (*checked) {
            EXPECT_EQ((*checked)->new_version, version) << name;
        }
    }
}

}  // namespace
}  // namespace nimbra::update
