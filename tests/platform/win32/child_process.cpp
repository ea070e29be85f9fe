/*
 * Runs a child process with its standard input and output on pipes, so that a test can read what
 * it prints and collect its exit status. The constructor quotes the arguments into the single
 * command line Windows takes and starts the process, read_line draws on its output, and finish
 * closes its input and waits for it. The destructor calls finish if nobody has, then closes the
 * handles that are left.
 */
#include "child_process.hpp"

#include <gtest/gtest.h>

#include "platform/win32/win32_process.hpp"

namespace nimbra::platform::win32::testing {

std::wstring quote_argument(std::wstring_view argument) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character shows whether they count double: one
    // before a quote becomes 1 * 2 + 1 = 3, one before a letter stays one.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double before a quote, and the quote is escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');  // before the closing quote
    quoted += L'"';
    return quoted;
}

std::filesystem::path probe_path() {
    return Win32Process().executable_path().value().parent_path() / L"win32_probe.exe";
}

Child::Child(const std::vector<std::wstring>& arguments, const std::optional<std::filesystem::path>& working_folder,
             const std::optional<std::vector<std::wstring>>& environment) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_output = nullptr;
    HANDLE child_input = nullptr;
    EXPECT_TRUE(CreatePipe(&output_, &child_output, &inheritable, 0));
    EXPECT_TRUE(CreatePipe(&child_input, &input_, &inheritable, 0));
    // Our ends stay ours: a child that inherited them would keep the pipes open.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line;
    for (const auto& argument : arguments)
        command_line += (command_line.empty() ? L"" : L" ") + quote_argument(argument);
    // Each pair ends with a NUL and one more ends the block: A=1 and B=2 give "A=1\0B=2\0\0".
    // Without an environment a null pointer is passed and the child inherits ours.
    std::wstring block;
    if (environment) {
        for (const auto& pair : *environment) block += pair + L'\0';
        block += L'\0';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    // `arguments` must not be empty, as its first entry names the program. CreateProcessW may
    // write to the command line, so it gets a mutable buffer.
    const bool created = CreateProcessW(arguments.front().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, environment ? block.data() : nullptr,
                                        working_folder ? working_folder->c_str() : nullptr, &startup, &started);
    EXPECT_TRUE(created) << "cannot start the probe, error " << GetLastError();
    // While our copy of the child's output end stayed open, read_line would never see the end of
    // the pipe after the child had gone.
    CloseHandle(child_output);
    CloseHandle(child_input);
    if (created) {
        CloseHandle(started.hThread);
        process_ = started.hProcess;
        process_id_ = started.dwProcessId;
    }
}

Child::~Child() {
    if (process_ != nullptr) (void)finish();
    if (output_ != nullptr) CloseHandle(output_);
    if (input_ != nullptr) CloseHandle(input_);
}

std::string Child::read_line() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    // Reading one byte at a time leaves everything after the newline for the next call. The end of
    // the pipe also ends the line, so an empty answer may mean a blank line or no more output.
    while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (c != '\r') line += c;
    }
    return line;
}

DWORD Child::finish() {
    // Closing the input gives the child its end of file; the wait below has no limit, so the child
    // has to end by itself.
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
    // Reached when the process never started or was already finished: the status is handed out
    // only once.
    if (process_ == nullptr) return 0xFFFFFFFF;
    WaitForSingleObject(process_, INFINITE);
    DWORD status = 0xFFFFFFFF;
    GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    return status;
}

}  // namespace nimbra::platform::win32::testing
