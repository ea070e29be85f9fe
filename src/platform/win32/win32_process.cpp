#include "platform/win32/win32_process.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

// Calls `get(buffer, size)` (a Win32 function answering the length it
// wrote, or the size it needs when the buffer is too small) until the
// answer fits. Nothing when it answers 0 and says why in GetLastError().
template <class Get>
std::optional<std::wstring> read_wide(Get get) {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
            return std::wstring();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
    }
}

DWORD WINAPI run_work(void* work) {
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

}  // namespace

std::vector<std::string> command_line_arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (argv == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::optional<std::filesystem::path> Win32Process::executable_path() {
    // GetModuleFileNameW answers the size it wrote, also when it had to cut
    // the name short (then the size of the buffer): grow until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;  // the longest path Windows has
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> Win32Process::arguments() {
    auto arguments = command_line_arguments();
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

std::optional<std::filesystem::path> Win32Process::working_folder() {
    const auto folder = read_wide([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
    if (!folder || folder->empty()) return std::nullopt;
    return std::filesystem::path(*folder);
}

std::filesystem::path Win32Process::temp_folder() {
    auto folder = read_wide([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
    if (!folder || folder->empty()) return std::filesystem::path(L"C:\\Windows\\Temp");
    // "C:\Users\u\AppData\Local\Temp\" -> "...\Temp", but "C:\" stays a root.
    if (folder->size() > 3 && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
    return std::filesystem::path(*folder);
}

std::optional<std::string> Win32Process::environment(const std::string& name) {
    const auto wide_name = to_wide(name);
    auto value = read_wide(
        [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(wide_name.c_str(), buffer, size); });
    if (!value) return std::nullopt;  // ERROR_ENVVAR_NOT_FOUND
    return to_utf8(*value);
}

void Win32Process::set_environment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(to_wide(name).c_str(), to_wide(value).c_str());
}

Result<void> Win32Process::run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    // A reservation: the stack's address space is set aside at once and its
    // pages are committed as the thread reaches them.
    const UniqueHandle thread(
        CreateThread(nullptr, stack_bytes, run_work, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return fail_last("cannot create a thread with a stack of " + std::to_string(stack_bytes) + " bytes");
    WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace nimbra::platform::win32
