/*
 * Checks what Win32Process reports about a process and what it changes: paths, arguments,
 * environment variables and threads with a chosen stack size. Where the answer depends on how a
 * process was started, the test starts the probe with a known command line, folder or environment
 * and compares the lines it prints. The remaining tests call Win32Process directly, and changes to
 * variables made there stay in this test process and are inherited by later children.
 */
#include "platform/win32/win32_process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "child_process.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {
namespace fs = std::filesystem;
using testing::Child;
using testing::probe_path;

// The probe's "facts": the last value of each key, and the arguments in order.
struct Facts {
    std::map<std::string, std::string> values;
    std::vector<std::string> arguments;
};

Facts read_facts(Child& child) {
    Facts facts;
    // An empty line marks the end of the output. An empty argument does not end the loop early,
    // since it is printed as "argument=".
    for (auto line = child.read_line(); !line.empty(); line = child.read_line()) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Splits at the first "=", so a value may itself hold one: "argument=a=b" gives the key
        // "argument" and the value "a=b".
        const auto key = line.substr(0, equals);
        if (key == "argument") {
            facts.arguments.push_back(line.substr(equals + 1));
        } else {
            facts.values[key] = line.substr(equals + 1);
        }
    }
    EXPECT_EQ(child.finish(), 0u);
    return facts;
}

// A folder whose name needs more than ASCII and holds a space.
fs::path unusual_folder(const fs::path& parent) {
    const auto folder = parent / L"Nimbra gr\u00fc\u00df \u65e5\u672c";
    fs::create_directories(folder);
    return folder;
}

TEST(Win32Process, TellsTheExecutableWorkingFolderAndArguments) {
    nimbra::testing::TempFolder temp;
    const auto folder = unusual_folder(temp.path());
    // The probe is copied so that the executable's own path holds a space and letters beyond
    // ASCII, not just its working folder.
    const auto copy = folder / L"probe copy.exe";
    fs::copy_file(probe_path(), copy);
    // Each argument tries a rule of Windows command line quoting: spaces, an empty argument, an
    // inner quote, a backslash at the end and one before a quote. All must come back unchanged and
    // in order.
    const std::vector<std::wstring> arguments = {L"plain",          L"with space", L"",
                                                 L"quote\"inside",  L"trailing\\", L"back\\\"slash",
                                                 L"gr\u00fc\u00df", L"\U0001F4CC"};
    std::vector<std::wstring> command = {copy.native(), L"facts"};
    command.insert(command.end(), arguments.begin(), arguments.end());

    Child child(command, folder);
    const auto facts = read_facts(child);
    EXPECT_EQ(facts.values.at("executable"), path_to_utf8(copy));
    EXPECT_EQ(facts.values.at("working"), path_to_utf8(folder));
    std::vector<std::string> expected;
    for (const auto& argument : arguments) expected.push_back(to_utf8(argument));
    EXPECT_EQ(facts.arguments, expected);
}

TEST(Win32Process, TheTemporaryFolderComesFromTmpWithoutItsTrailingSeparator) {
    nimbra::testing::TempFolder temp;
    const auto folder = unusual_folder(temp.path());
    struct Case {
        std::wstring tmp;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {folder.native(), folder},
        {folder.native() + L"\\", folder},
    };
    for (const auto& c : cases) {
        // TMP and TEMP carry the same value, with and without a final backslash; both cases must
        // give the folder without it.
        Child child({probe_path().native(), L"facts"}, std::nullopt,
                    std::vector<std::wstring>{L"TMP=" + c.tmp, L"TEMP=" + c.tmp, L"SystemRoot=C:\\windows"});
        EXPECT_EQ(read_facts(child).values.at("temp"), path_to_utf8(c.expected)) << to_utf8(c.tmp);
    }
    EXPECT_TRUE(fs::is_directory(Win32Process().temp_folder()));
}

TEST(Win32Process, SettingAVariableReplacesTheInheritedValueForUsAndOurChildren) {
    const std::string name = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    const std::string value =
        "--disable-background-timer-throttling --disable-renderer-backgrounding "
        "--disable-backgrounding-occluded-windows";
    // Set through the Windows API and not through Win32Process, so the first check shows that
    // values from outside are read.
    SetEnvironmentVariableW(to_wide(name).c_str(), L"--inherited-switch");  // as if from the parent
    Win32Process process;
    EXPECT_EQ(process.environment(name), "--inherited-switch");

    process.set_environment(name, value);
    EXPECT_EQ(process.environment(name), value);
    // The child gets no environment of its own here, so it sees the variable as this process has
    // just set it.
    Child child({probe_path().native(), L"env", to_wide(name)});
    EXPECT_EQ(child.read_line(), value);
    EXPECT_EQ(child.finish(), 0u);
}

TEST(Win32Process, ReadsUnsetEmptyAndUnicodeVariables) {
    Win32Process process;
    const std::string name = "NIMBRA_TEST_VARIABLE_" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(process.environment(name), std::nullopt);
    // An empty value must be told apart from an unset one. GetEnvironmentVariableW returns 0 for
    // both, and only the last error separates them.
    const std::vector<std::string> values = {"", "x", "gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac",
                                             std::string(5000, 'v')};  // more than MAX_PATH
    for (const auto& value : values) {
        process.set_environment(name, value);
        const auto read = process.environment(name);
        ASSERT_TRUE(read) << value.size();
        // Compares inside EXPECT_TRUE, so that a failure prints the two sizes and not 5000
        // characters.
        EXPECT_TRUE(*read == value) << value.size() << " bytes set, " << read->size() << " read";
    }
}

// Uses about 6 MiB of stack: more than a Windows main thread has (1 MiB by
// default, 2 MiB for MinGW programs).
std::size_t deep_work() {
    // volatile keeps the compiler from dropping the writes, which nothing reads.
    volatile char block[6 * 1024 * 1024];
    // One write per 4096 bytes, 1536 in all, touches the whole block, so the stack must really be
    // there and not merely be reserved.
    for (std::size_t i = 0; i < sizeof block; i += 4096) block[i] = static_cast<char>(i);
    return sizeof block;
}

TEST(Win32Process, RunsWorkOnAThreadWithTheStackAskedFor) {
    constexpr std::size_t eight_mib = 8 * 1024 * 1024;
    const DWORD caller = GetCurrentThreadId();
    // Starts as the caller's id, so work that never ran, or ran on the calling thread, fails the
    // comparison below.
    DWORD worker = caller;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    std::size_t used = 0;
    // The work writes to locals of this test by reference, which is sound because run_with_stack
    // returns after the work has ended.
    ASSERT_TRUE(Win32Process().run_with_stack(eight_mib, [&] {
        worker = GetCurrentThreadId();
        GetCurrentThreadStackLimits(&low, &high);
        used = deep_work();
    }));
    EXPECT_NE(worker, caller);
    EXPECT_GE(high - low, eight_mib);
    EXPECT_EQ(used, 6u * 1024 * 1024);  // and the call waited for it
}

TEST(Win32Process, AStackThatCannotBeReservedIsAnErrorAndTheWorkDoesNotRun) {
    bool ran = false;
    // 2^60 bytes is far beyond the address space a 64-bit Windows process has, so creating the
    // thread must fail.
    const auto result = Win32Process().run_with_stack(std::size_t{1} << 60, [&] { ran = true; });
    ASSERT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_NE(result.error().message.find("cannot create a thread"), std::string::npos) << result.error().message;
}

}  // namespace
}  // namespace nimbra::platform::win32
