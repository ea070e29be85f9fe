/*
 * Tests the start-at-logon entry with real registry calls, but below a key made for each test and
 * not among the user's own entries. The first two tests check plain functions: the text of the
 * start value and the reading of the approval bytes. The others use a fixture that makes the root
 * key, lets a test lay out keys and values, and points a RegistryLogon at that root. They then
 * read the raw values back, so that both the answer and what was left behind are checked. Two
 * tests take write access away from a key to see which failures count.
 */
#include "platform/win32/registry_logon.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32 {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The default path in logon() below; its space makes the expected start value a quoted one.
const fs::path spaced_executable = L"C:\\Program Files\\Nimbra\\nimbra.exe";
const Bytes on_bytes = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What Explorer writes when the user switches the entry off: 03, three 00,
// then the time of the switch (a FILETIME).
const Bytes off_bytes = {3, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0x01};

TEST(RunValueText, QuotesAPathWithASpaceAndEndsWithOneSpace) {
    const std::vector<std::pair<fs::path, std::wstring>> cases = {
        {L"C:\\Nimbra\\nimbra.exe", L"C:\\Nimbra\\nimbra.exe "},
        {spaced_executable, L"\"C:\\Program Files\\Nimbra\\nimbra.exe\" "},
        {L"C:\\Users\\J\u00fcrgen\\AppData\\Local\\Nimbra\\nimbra.exe",
         L"C:\\Users\\J\u00fcrgen\\AppData\\Local\\Nimbra\\nimbra.exe "},
        {L"D:\\My Apps\\N\u00fc\\nimbra.exe", L"\"D:\\My Apps\\N\u00fc\\nimbra.exe\" "},
    };
    for (const auto& [executable, text] : cases) {
        EXPECT_EQ(run_value_text(executable), text) << path_to_utf8(executable);
        // Windows reads the program back as the whole path, never a prefix of it.
        int count = 0;
        wchar_t** argv = CommandLineToArgvW(text.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        // The closing space separates arguments and adds none, so the count stays 1. Without the
        // quotes, the path under Program Files would split at its space into two.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(std::wstring(argv[0]), executable.native());
        // The array and its strings are one block, so one LocalFree releases both.
        LocalFree(argv);
    }
}

TEST(ApprovalValue, OnlyNonZeroFinalBytesSwitchTheEntryOff) {
    // The last eight bytes decide, wherever they start: at byte 4 in the 12-byte rows, at byte 12
    // in the 20-byte row and at byte 0 in the 8-byte rows, which is why a leading 1 switches the
    // entry off there. Fewer than eight bytes leave it on.
    const std::vector<std::pair<std::optional<Bytes>, bool>> cases = {
        {std::nullopt, true},                // missing or unreadable
        {Bytes{}, true},                     // empty
        {Bytes{3, 1, 1, 1, 1, 1, 1}, true},  // 7 bytes: too short to say anything
        {on_bytes, true},                    // what we write
        {Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {Bytes{3, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // only the last 8 bytes count
        {off_bytes, false},
        {Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {Bytes{1, 0, 0, 0, 0, 0, 0, 0}, false},  // exactly 8 bytes, not all zero
        {Bytes(8, 0), true},
        {Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // longer
    };
    for (const auto& [value, allows] : cases) {
        EXPECT_EQ(approval_allows_start(value), allows) << (value ? value->size() : 0);
    }
}

// A private stand-in for HKEY_CURRENT_USER, so that tests running side by
// side never share a key: HKCU\Software\Nimbra tests\<test>-<process id>.
class RegistryLogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_path_ =
            L"Software\\Nimbra tests\\" + to_wide(info->name()) + L"-" + std::to_wstring(GetCurrentProcessId());
        // Process ids are reused, so a run that was cut short may have left a key of this same
        // name.
        RegDeleteTreeW(HKEY_CURRENT_USER, root_path_.c_str());
        root_ = create(HKEY_CURRENT_USER, root_path_);
    }
    void TearDown() override {
        // A deleted key lingers until its last handle closes, so the root's own handle goes first.
        root_.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, root_path_.c_str());
    }

    static UniqueKey create(HKEY parent, const std::wstring& path) {
        HKEY key = nullptr;
        // Makes missing keys along the path as well and opens a key that is already there, so
        // callers needn't build the path step by step.
        EXPECT_EQ(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return UniqueKey(key);
    }
    void make_keys(bool run, bool approval) {
        if (run) (void)create(root_.get(), run_key);
        if (approval) (void)create(root_.get(), approval_key);
    }
    void set(const wchar_t* key, DWORD type, const Bytes& data, const std::wstring& name = L"Nimbra") {
        ASSERT_EQ(RegSetKeyValueW(root_.get(), key, name.c_str(), type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    void set_text(const wchar_t* key, DWORD type, const std::wstring& text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
        set(key, type, Bytes(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
    }
    // The value's type and bytes; nothing when it is missing.
    std::optional<std::pair<DWORD, Bytes>> get(const wchar_t* key, const std::wstring& name = L"Nimbra") {
        DWORD type = 0;
        DWORD size = 0;
        // Asks for the size first, with no buffer. RRF_NOEXPAND keeps a REG_EXPAND_SZ value as
        // stored, so that a comparison sees its own type and text.
        if (RegGetValueW(root_.get(), key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        Bytes data(size);
        EXPECT_EQ(RegGetValueW(root_.get(), key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size),
                  ERROR_SUCCESS);
        // The size from the first call may be more than the data needs; the second call sets it to
        // what was copied.
        data.resize(size);
        return std::pair(type, data);
    }
    bool key_exists(const wchar_t* key) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root_.get(), key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
        RegCloseKey(opened);
        return true;
    }
    RegistryLogon logon(const fs::path& executable = spaced_executable) {
        // A new object for each call, so an answer comes from the registry and not from something
        // an earlier call kept.
        return RegistryLogon("Nimbra", executable, root_.get());
    }
    static Bytes text_bytes(const std::wstring& text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
        // The terminator counts: the 21 characters of C:\Nimbra\nimbra.exe with its closing space
        // take (21 + 1) * 2 = 44 bytes.
        return Bytes(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    }

    std::wstring root_path_;
    UniqueKey root_;
};

TEST_F(RegistryLogonTest, EnableWritesTheStartValueAndTheApprovalValue) {
    make_keys(true, true);
    ASSERT_TRUE(logon().enable());
    // get() gives nothing for a missing value, which never equals a pair, so this checks presence,
    // type and bytes at once.
    EXPECT_EQ(get(run_key), std::pair(DWORD{REG_SZ}, text_bytes(L"\"C:\\Program Files\\Nimbra\\nimbra.exe\" ")));
    EXPECT_EQ(get(approval_key), std::pair(DWORD{REG_BINARY}, on_bytes));
    EXPECT_EQ(logon().query().value(), true);

    // A path without a space goes in as it is.
    ASSERT_TRUE(logon(L"C:\\Nimbra\\nimbra.exe").enable());
    EXPECT_EQ(get(run_key), std::pair(DWORD{REG_SZ}, text_bytes(L"C:\\Nimbra\\nimbra.exe ")));
}

TEST_F(RegistryLogonTest, EnableRewritesAStalePathAndSwitchesTheEntryBackOn) {
    make_keys(true, true);
    set_text(run_key, REG_SZ, L"C:\\Old place\\nimbra.exe");
    set(approval_key, REG_BINARY, off_bytes);
    // The start value exists, so only the approval bytes can make this false.
    ASSERT_FALSE(logon().query().value());
    ASSERT_TRUE(logon().enable());
    EXPECT_EQ(get(run_key)->second, text_bytes(L"\"C:\\Program Files\\Nimbra\\nimbra.exe\" "));
    EXPECT_EQ(get(approval_key)->second, on_bytes);
    EXPECT_TRUE(logon().query().value());
}

TEST_F(RegistryLogonTest, WithoutTheApprovalKeyEnableStillSucceedsAndMakesNone) {
    make_keys(true, false);
    ASSERT_TRUE(logon().enable());
    EXPECT_TRUE(get(run_key));
    EXPECT_FALSE(key_exists(approval_key));
    // No approval value means no objection, as in the first row of the approval table.
    EXPECT_TRUE(logon().query().value());
}

TEST_F(RegistryLogonTest, WithoutTheRunKeyEveryCallFailsAndNothingIsWritten) {
    make_keys(false, true);
    const auto enabled = logon().enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().kind, ErrorKind::not_found);
    EXPECT_FALSE(key_exists(run_key));
    // The approval key is there and could be written, so this shows that a failed enable() leaves
    // no approval value behind.
    EXPECT_FALSE(get(approval_key));
    EXPECT_FALSE(logon().disable());
    EXPECT_FALSE(logon().query());
}

TEST_F(RegistryLogonTest, WithoutAnExecutableEnableFailsAndWritesNothing) {
    make_keys(true, true);
    // Both keys exist, so the empty path alone is the cause.
    const auto enabled = logon(fs::path()).enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().kind, ErrorKind::not_found);
    EXPECT_FALSE(get(run_key));
    EXPECT_FALSE(get(approval_key));
}

TEST_F(RegistryLogonTest, DisableDeletesTheStartValueOnlyAndFailsWhenThereIsNone) {
    make_keys(true, true);
    set_text(run_key, REG_SZ, L"C:\\Nimbra\\nimbra.exe ");
    set(run_key, REG_SZ, text_bytes(L"C:\\Other\\other.exe "), L"Other");  // another program's entry stays
    set(approval_key, REG_BINARY, on_bytes);
    ASSERT_TRUE(logon().disable());
    EXPECT_FALSE(get(run_key));
    EXPECT_TRUE(get(run_key, L"Other"));
    EXPECT_EQ(get(approval_key)->second, on_bytes);
    // With the key there but no value, query() succeeds and says no; in the test without the run
    // key it fails.
    EXPECT_FALSE(logon().query().value());

    const auto again = logon().disable();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::not_found);
}

TEST_F(RegistryLogonTest, QueryReadsTheStartValueTypeAndTheApprovalValue) {
    struct Case {
        const char* what;
        std::optional<DWORD> start_type;  // nothing: no start value
        bool approval_key_exists;
        std::optional<std::pair<DWORD, Bytes>> approval;
        bool on;
    };
    const Bytes dword_zero = {0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"no start value", std::nullopt, true, std::pair(DWORD{REG_BINARY}, on_bytes), false},
        {"REG_SZ, approved", REG_SZ, true, std::pair(DWORD{REG_BINARY}, on_bytes), true},
        {"REG_EXPAND_SZ, approved", REG_EXPAND_SZ, true, std::pair(DWORD{REG_BINARY}, on_bytes), true},
        {"REG_MULTI_SZ, approved", REG_MULTI_SZ, true, std::pair(DWORD{REG_BINARY}, on_bytes), true},
        {"REG_BINARY start value", REG_BINARY, true, std::nullopt, false},
        {"REG_DWORD start value", REG_DWORD, true, std::nullopt, false},
        {"no approval key", REG_SZ, false, std::nullopt, true},
        {"no approval value", REG_SZ, true, std::nullopt, true},
        {"switched off in the settings", REG_SZ, true, std::pair(DWORD{REG_BINARY}, off_bytes), false},
        {"short approval value", REG_SZ, true, std::pair(DWORD{REG_BINARY}, Bytes{3, 1, 1}), true},
        {"approval value of another type", REG_SZ, true, std::pair(DWORD{REG_DWORD}, dword_zero), true},
        {"12 bytes, last 8 zero", REG_SZ, true, std::pair(DWORD{REG_BINARY}, Bytes{3, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeW(root_.get(), L"SOFTWARE");
        make_keys(true, c.approval_key_exists);
        if (c.start_type) set_text(run_key, *c.start_type, L"C:\\Nimbra\\nimbra.exe ");
        if (c.approval) set(approval_key, c.approval->first, c.approval->second);
        const auto on = logon().query();
        ASSERT_TRUE(on);
        EXPECT_EQ(*on, c.on);
    }
}

// Gives everyone read access only to `key`, so that opening it for writing
// is refused. Nothing when the system does not refuse it after all.
bool make_read_only(HKEY parent, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, WRITE_DAC | KEY_READ, &key) != ERROR_SUCCESS) return false;
    const UniqueKey owned(key);
    EXPLICIT_ACCESSW access{};
    // DELETE too, so that the test's clean-up can still remove it.
    BuildExplicitAccessWithNameW(&access, const_cast<wchar_t*>(L"EVERYONE"), KEY_READ | DELETE, SET_ACCESS,
                                 NO_INHERITANCE);
    PACL acl = nullptr;
    // With no old list to merge, the new one holds this single entry; whatever it does not grant
    // is refused.
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
    SECURITY_DESCRIPTOR descriptor{};
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    // The descriptor only points at the list, so the list is freed after this call and not before.
    const bool set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    LocalFree(acl);
    HKEY writable = nullptr;
    // Tries the write access rather than relying on the new list; a system that grants it anyway
    // gives false, and the caller skips its test.
    if (!set || RegOpenKeyExW(parent, path, 0, KEY_SET_VALUE, &writable) == ERROR_SUCCESS) {
        if (writable != nullptr) RegCloseKey(writable);
        return false;
    }
    return true;
}

TEST_F(RegistryLogonTest, AReadOnlyRunKeyFailsEnableAndDisableButAnswersQuery) {
    make_keys(true, true);
    set_text(run_key, REG_SZ, L"C:\\Nimbra\\nimbra.exe ");
    if (!make_read_only(root_.get(), run_key)) GTEST_SKIP() << "this system lets everyone write the key anyway";
    EXPECT_FALSE(logon().enable());
    EXPECT_FALSE(logon().disable());
    // Read access is enough for query(), so it still answers; the unchanged text below shows that
    // the failed calls left the value alone.
    EXPECT_EQ(logon().query().value(), true);
    EXPECT_EQ(get(run_key)->second, text_bytes(L"C:\\Nimbra\\nimbra.exe "));
}

TEST_F(RegistryLogonTest, AnApprovalKeyThatCannotBeOpenedForWritingDoesNotFailEnable) {
    make_keys(true, true);
    set(approval_key, REG_BINARY, off_bytes);
    if (!make_read_only(root_.get(), approval_key)) GTEST_SKIP() << "this system lets everyone write the key anyway";
    ASSERT_TRUE(logon().enable());
    EXPECT_TRUE(get(run_key));
    EXPECT_EQ(get(approval_key)->second, off_bytes);  // left as the user set it
    // enable() succeeded and the start value is there, yet the entry stays off, because the last
    // eight of the old approval bytes are not zero. Success of enable() alone doesn't mean that
    // query() says true.
    EXPECT_FALSE(logon().query().value());
}

}  // namespace
}  // namespace nimbra::platform::win32
