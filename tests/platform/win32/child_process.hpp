#pragma once
// A Windows program started by a test: its arguments, working folder and
// environment chosen, its standard output read back and its standard input
// held open until finish(), so the program can wait for its end.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::platform::win32::testing {

// One argument as CommandLineToArgvW reads it back: quoted when empty or
// when it holds a space, tab or quote, with the backslashes before a quote
// doubled.
std::wstring quote_argument(std::wstring_view argument);

// The test probe, built beside the test executable.
std::filesystem::path probe_path();

class Child {
public:
    // `arguments` starts with the program. `environment`: NAME=VALUE pairs
    // replacing the whole environment; nothing to inherit ours.
    explicit Child(const std::vector<std::wstring>& arguments,
                   const std::optional<std::filesystem::path>& working_folder = std::nullopt,
                   const std::optional<std::vector<std::wstring>>& environment = std::nullopt);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] DWORD process_id() const { return process_id_; }
    // One line of output without its line end; empty at the end of the output.
    std::string read_line();
    // Closes its input, waits for its end and gives its exit status.
    DWORD finish();

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE input_ = nullptr;
    DWORD process_id_ = 0;
};

}  // namespace nimbra::platform::win32::testing
