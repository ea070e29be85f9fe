#pragma once
// The process facts on Windows: the module file name, the command line as
// Windows splits it, the process environment block (the one child processes
// and the web-view runtime read) and threads with a stack of a given size.

#include "platform/process.hpp"

namespace nimbra::platform::win32 {

class Win32Process final : public Process {
public:
    std::optional<std::filesystem::path> executable_path() override;
    // CommandLineToArgvW's reading of the command line, program path left out.
    std::vector<std::string> arguments() override;
    std::optional<std::filesystem::path> working_folder() override;
    // GetTempPathW's folder (TMP, TEMP, the profile, the Windows folder),
    // without its trailing separator.
    std::filesystem::path temp_folder() override;
    std::optional<std::string> environment(const std::string& name) override;
    void set_environment(const std::string& name, const std::string& value) override;
    Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) override;
};

// The whole command line as Windows splits it, program path first (what a
// second start forwards).
[[nodiscard]] std::vector<std::string> command_line_arguments();

}  // namespace nimbra::platform::win32
