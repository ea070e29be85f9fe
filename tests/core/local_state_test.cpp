#include "core/local_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#endif

#include "common/file_io.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace nimbra::core {
namespace {
namespace fs = std::filesystem;

struct LocalState : ::testing::Test {
    testing::TestApp t;
    testing::TempFolder roaming;
    fs::path product_copy = roaming.path() / "Nimbra" / "device-id";
    fs::path data_copy = roaming.path() / "net.brightmoor.task" / "device-id";

    void SetUp() override { t.shell->roaming_folder = roaming.path(); }

    static void put(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string content(const fs::path& file) { return read_whole_file(file).value_or("<missing>"); }
};

TEST_F(LocalState, FirstStartWritesOneNewIdentifierToBothCopies) {
    const auto id = load_device_identifier(t.app);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(content(product_copy), id);
    EXPECT_EQ(content(data_copy), id);
    EXPECT_EQ(load_device_identifier(t.app), id);
}

TEST_F(LocalState, ChoosesTheCopyByItsRulesAndRewritesBoth) {
    const std::string fffd_free_invalid = "\xFF\xFE";
    const struct {
        std::optional<std::string> product, data;
        std::optional<std::string> expected;  // nothing: a new identifier
    } cases[] = {
        {std::nullopt, "from-data", "from-data"},
        {"from-product", "from-data", "from-product"},
        {"id\r\n", std::nullopt, "id"},
        {"\xEF\xBB\xBFid", std::nullopt, "\xEF\xBB\xBFid"},
        {"\xC2\x85id\xC2\x85", std::nullopt, "id"},  // NEXT LINE (U+0085) is white space
        {fffd_free_invalid, "from-data", "from-data"},
        {" \t\r\n", "from-data", "from-data"},
        {"", std::nullopt, std::nullopt},
        {fffd_free_invalid, fffd_free_invalid, std::nullopt},
        {"it's", std::nullopt, "it's"},
        {std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
        // Over 1 KiB counts as unreadable, white space included.
        {std::string(1024, 'k'), "from-data", std::string(1024, 'k')},
        {std::string(1025, 'k'), "from-data", "from-data"},
        {" " + std::string(1023, 'k') + "\n", "from-data", "from-data"},
        {std::string(3 << 20, 'k'), std::string(1025, 'k'), std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(roaming.path());
        if (c.product) put(product_copy, *c.product);
        if (c.data) put(data_copy, *c.data);
        const auto id = load_device_identifier(t.app);
        if (c.expected) {
            EXPECT_EQ(id, *c.expected);
        } else {
            EXPECT_EQ(id.size(), 36u);
        }
        EXPECT_EQ(content(product_copy), id);
        EXPECT_EQ(content(data_copy), id);
    }
}

TEST_F(LocalState, WithoutARoamingFolderANewIdentifierIsWrittenNowhere) {
    t.shell->roaming_folder.reset();
    const auto first = load_device_identifier(t.app);
    EXPECT_NE(load_device_identifier(t.app), first);
    EXPECT_FALSE(data_directory(t.app));
    EXPECT_FALSE(autostart_marker_exists(t.app));
    set_autostart_marker(t.app, false);
    EXPECT_TRUE(fs::is_empty(roaming.path()));
}

#ifdef __linux__
// The product folder copy is written first, then the data directory copy:
// the order in which each lands in its folder (the rename that ends a
// whole-file write), as the kernel reports it.
TEST_F(LocalState, WritesTheProductFolderCopyFirst) {
    fs::create_directories(product_copy.parent_path());
    fs::create_directories(data_copy.parent_path());
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    const int product_watch = inotify_add_watch(watcher, product_copy.parent_path().c_str(), IN_MOVED_TO);
    const int data_watch = inotify_add_watch(watcher, data_copy.parent_path().c_str(), IN_MOVED_TO);
    ASSERT_GE(product_watch, 0);
    ASSERT_GE(data_watch, 0);

    for (const std::optional<std::string>& data_value : {std::optional<std::string>{}, std::optional<std::string>{"kept"}}) {
        if (data_value) put(data_copy, *data_value);
        // What was there before the load is not part of it.
        alignas(inotify_event) char drain[4096];
        while (read(watcher, drain, sizeof drain) > 0) {
        }
        (void)load_device_identifier(t.app);

        std::vector<std::string> landed;
        alignas(inotify_event) char buffer[4096];
        ssize_t size = 0;
        while ((size = read(watcher, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name) == "device-id")
                    landed.push_back(event->wd == product_watch ? "product" : "data");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ASSERT_FALSE(landed.empty());
        landed.erase(std::unique(landed.begin(), landed.end()), landed.end());
        EXPECT_EQ(landed, (std::vector<std::string>{"product", "data"})) << data_value.value_or("(no data copy)");
    }
    close(watcher);
}
#endif

TEST_F(LocalState, AnUnwritableCopyDoesNotStopTheOther) {
    fs::create_directories(product_copy);  // a folder where the file should be
    put(data_copy, "kept");
    EXPECT_EQ(load_device_identifier(t.app), "kept");
    EXPECT_TRUE(fs::is_directory(product_copy));
    EXPECT_EQ(content(data_copy), "kept");
}

TEST_F(LocalState, AutostartMarker) {
    const auto marker = roaming.path() / "net.brightmoor.task" / ".autostart_disabled";
    EXPECT_FALSE(autostart_marker_exists(t.app));
    set_autostart_marker(t.app, false);
    EXPECT_EQ(content(marker), "1");
    EXPECT_TRUE(autostart_marker_exists(t.app));
    set_autostart_marker(t.app, true);
    EXPECT_FALSE(fs::exists(marker));
    set_autostart_marker(t.app, true);  // already gone: nothing to do
    EXPECT_FALSE(autostart_marker_exists(t.app));

    fs::create_directories(marker);  // a folder of that name counts too
    EXPECT_TRUE(autostart_marker_exists(t.app));
}

// Any entry whose own metadata can be read is the marker; enabling deletes
// files and links but never a folder, which therefore still counts.
TEST_F(LocalState, AutostartMarkerByKindOfEntry) {
    const auto data_dir = roaming.path() / "net.brightmoor.task";
    const auto marker = data_dir / ".autostart_disabled";
    const auto elsewhere = roaming.path() / "elsewhere";
    const struct {
        const char* kind;
        std::function<void()> make;
        bool counts;
        bool stays_after_enabling;
    } cases[] = {
        {"nothing", [] {}, false, false},
        {"file with 1", [&] { put(marker, "1"); }, true, false},
        {"empty file", [&] { put(marker, ""); }, true, false},
        {"file with other text", [&] { put(marker, "0"); }, true, false},
        {"empty folder", [&] { fs::create_directories(marker); }, true, true},
        {"folder with a file", [&] { put(marker / "x", "1"); }, true, true},
#ifndef _WIN32
        // MinGW's std::filesystem makes no links (Windows makes them only with
        // a privilege or in developer mode): the link cases are Linux's.
        {"link that names nothing", [&] { fs::create_symlink(elsewhere / "gone", marker); }, true, false},
        {"link to a file", [&] {
             put(elsewhere / "file", "1");
             fs::create_symlink(elsewhere / "file", marker);
         }, true, false},
        {"link to a folder", [&] {
             fs::create_directories(elsewhere / "folder");
             fs::create_directory_symlink(elsewhere / "folder", marker);
         }, true, false},
#endif
    };
    for (const auto& c : cases) {
        fs::remove_all(data_dir);
        fs::remove_all(elsewhere);
        fs::create_directories(data_dir);
        c.make();
        EXPECT_EQ(autostart_marker_exists(t.app), c.counts) << c.kind;

        set_autostart_marker(t.app, true);
        std::error_code ec;
        EXPECT_EQ(fs::exists(fs::symlink_status(marker, ec)), c.stays_after_enabling) << c.kind;
        EXPECT_EQ(autostart_marker_exists(t.app), c.stays_after_enabling) << c.kind;
        // What a link named is never touched.
        if (fs::exists(elsewhere / "file")) {
            EXPECT_EQ(content(elsewhere / "file"), "1") << c.kind;
        }
        if (std::string_view(c.kind) == "link to a folder") {
            EXPECT_TRUE(fs::is_directory(elsewhere / "folder"));
        }
    }
}

}  // namespace
}  // namespace nimbra::core
