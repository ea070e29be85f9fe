/*
 * Checks how errors are made, classified, given context and passed up through calls. What fail
 * returns converts to a Result of a value or of void, and with_context adds a prefix meant for
 * logs while kind and message stay as first set. System error codes are sorted into kinds, which
 * is then tried on real files. The last tests chain steps with the NIMBRA_TRY macros, which leave
 * the enclosing function at the first failure.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/file_io.hpp"
#include "support/temp_folder.hpp"

namespace nimbra {
namespace {

TEST(Error, APlainFailIsOfKindOtherAndKindedFailsKeepTheirKind) {
    const Result<int> plain = fail("no thread");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, ErrorKind::other);
    EXPECT_EQ(plain.error().message, "no thread");
    EXPECT_EQ(plain.error().context, "");

    const Result<void> kinded = fail(ErrorKind::network, "Failed to connect");
    ASSERT_FALSE(kinded);
    EXPECT_EQ(kinded.error().kind, ErrorKind::network);
    EXPECT_EQ(kinded.error().message, "Failed to connect");
}

TEST(Error, KindNamesAreTheEnumeratorsNames) {
    // Nothing ties this table to the enumeration, so a new kind needs a row here as well.
    const std::pair<ErrorKind, std::string_view> cases[] = {
        {ErrorKind::other, "other"},         {ErrorKind::invalid_input, "invalid_input"},
        {ErrorKind::not_found, "not_found"}, {ErrorKind::io, "io"},
        {ErrorKind::network, "network"},     {ErrorKind::refused, "refused"},
        {ErrorKind::unsupported, "unsupported"},
    };
    for (const auto& [kind, name] : cases) EXPECT_EQ(kind_name(kind), name);
}

TEST(Error, ContextIsPrefixedForLogsAndNeverChangesTheMessage) {
    Error error = fail(ErrorKind::io, "disk full").error;
    // Without context there is only the message, with no colon in front.
    EXPECT_EQ(error.describe(), "disk full");

    // Each call puts its text in front of what is there, so the context added last is read first,
    // from the outermost step inward.
    error = with_context(std::move(error), "writing the device identifier");
    error = with_context(std::move(error), "set-up");
    EXPECT_EQ(error.kind, ErrorKind::io);
    EXPECT_EQ(error.message, "disk full");
    EXPECT_EQ(error.context, "set-up: writing the device identifier");
    EXPECT_EQ(error.describe(), "set-up: writing the device identifier: disk full");
}

TEST(Error, ContextOnAResultLeavesAValueAlone) {
    // A success holds no error to extend, so the value passes through and the context text is
    // dropped.
    const auto value = with_context(Result<int>(7), "counting");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);

    const auto failed = with_context(Result<int>(fail(ErrorKind::not_found, "none")), "counting");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::not_found);
    EXPECT_EQ(failed.error().message, "none");
    EXPECT_EQ(failed.error().describe(), "counting: none");

    const auto void_failed = with_context(Result<void>(fail("gone")), "closing");
    EXPECT_EQ(void_failed.error().describe(), "closing: gone");
}

TEST(Error, SystemErrorsOfAMissingFileAreNotFoundAndTheRestIo) {
    EXPECT_EQ(kind_of(std::make_error_code(std::errc::no_such_file_or_directory)), ErrorKind::not_found);
    // A path that runs through an ordinary file cannot name anything that exists, so this code
    // counts as not found, like a missing file.
    EXPECT_EQ(kind_of(std::make_error_code(std::errc::not_a_directory)), ErrorKind::not_found);
    EXPECT_EQ(kind_of(std::make_error_code(std::errc::permission_denied)), ErrorKind::io);
    EXPECT_EQ(kind_of(std::make_error_code(std::errc::no_space_on_device)), ErrorKind::io);
    EXPECT_EQ(kind_of_errno(ENOENT), ErrorKind::not_found);
    EXPECT_EQ(kind_of_errno(EACCES), ErrorKind::io);

    const Error missing = fail(std::make_error_code(std::errc::no_such_file_or_directory)).error;
    EXPECT_EQ(missing.kind, ErrorKind::not_found);
    // The message is the system's own text for the code, so this check depends on its wording.
    EXPECT_EQ(missing.message, "No such file or directory");
}

TEST(Error, FileFailuresCarryTheirKind) {
    testing::TempFolder temp;
    const auto file = temp.path() / "file";
    ASSERT_TRUE(write_whole_file(file, "x"));
    // The first path lacks its parent folder, which write_whole_file does not create. The second
    // uses an ordinary file as a folder and so is not found either. The third names a folder that
    // does exist but cannot be written as a file, which makes it an io error.
    const struct {
        const char* name;
        std::filesystem::path path;
        ErrorKind kind;
    } cases[] = {
        {"missing folder", temp.path() / "missing" / "file", ErrorKind::not_found},
        {"a file in the way of the folder", file / "inside", ErrorKind::not_found},
        {"a folder in the way of the file", temp.path(), ErrorKind::io},
    };
    for (const auto& c : cases) {
        const auto written = write_whole_file(c.path, "content");
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().kind, c.kind) << c.name << ": " << written.error().message;
    }
}

// Steps that record themselves, so a test sees where propagation stopped.
struct Steps {
    std::vector<std::string> taken;

    Result<int> number(int value, bool ok) {
        // Recorded before the outcome is decided, so a failing step is the last entry and the
        // steps after it are absent.
        taken.push_back("number " + std::to_string(value));
        if (!ok) return fail(ErrorKind::invalid_input, "bad number " + std::to_string(value));
        return value;
    }
    Result<void> check(bool ok) {
        taken.emplace_back("check");
        if (!ok) return fail(ErrorKind::refused, "check failed");
        return {};
    }

    // Each of the three steps can end the function with its own error. The first NIMBRA_TRY
    // declares its variable and the second assigns to one that already exists, so both ways of
    // using the macro are covered.
    Result<int> sum(bool first_ok, bool check_ok, bool second_ok) {
        NIMBRA_TRY(auto first, number(1, first_ok));
        NIMBRA_TRY_VOID(check(check_ok));
        int second = 0;
        NIMBRA_TRY(second, number(2, second_ok));
        return first + second;
    }
};

TEST(Propagation, ReturnsTheFirstErrorUnchangedAndStopsThere) {
    // Each row makes one step fail, and taken has to end with that step. When the check fails, for
    // example, it holds number 1 and check, and number 2 never runs.
    const struct {
        const char* name;
        bool first_ok, check_ok, second_ok;
        std::vector<std::string> taken;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {"first fails", false, true, true, {"number 1"}, ErrorKind::invalid_input, "bad number 1"},
        {"check fails", true, false, true, {"number 1", "check"}, ErrorKind::refused, "check failed"},
        {"second fails", true, true, false, {"number 1", "check", "number 2"}, ErrorKind::invalid_input,
         "bad number 2"},
    };
    for (const auto& c : cases) {
        Steps steps;
        const auto sum = steps.sum(c.first_ok, c.check_ok, c.second_ok);
        ASSERT_FALSE(sum) << c.name;
        EXPECT_EQ(sum.error().kind, c.kind) << c.name;
        EXPECT_EQ(sum.error().message, c.message) << c.name;
        EXPECT_EQ(steps.taken, c.taken) << c.name;
    }

    Steps steps;
    const auto sum = steps.sum(true, true, true);
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, 3);
}

TEST(Propagation, KeepsTheContextAddedOnTheWay) {
    const auto inner = [] { return Result<int>(fail(ErrorKind::io, "read failed")); };
    // The return type is written out because the macro returns an error while the last line
    // returns an int, and a lambda cannot deduce one type from both.
    const auto outer = [&]() -> Result<int> {
        // The context is added before the macro returns, so the caller gets it together with the
        // first kind and message. The addition below is never reached, as inner always fails.
        NIMBRA_TRY(auto value, with_context(inner(), "reading the marker"));
        return value + 1;
    };
    const auto result = outer();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::io);
    EXPECT_EQ(result.error().message, "read failed");
    EXPECT_EQ(result.error().describe(), "reading the marker: read failed");
}

}  // namespace
}  // namespace nimbra
