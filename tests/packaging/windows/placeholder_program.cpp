// Stands in for nimbra.exe in the installer's tests (never shipped): what
// the installer puts in place, and what it starts after an update.
// - With NIMBRA_PLACEHOLDER_RECORD set, it appends its own path and its
//   whole command line, one line each (UTF-8), to the file it names.
// - With the one argument --hold-instance, it holds Nimbra's instance mutex,
//   as a running Nimbra does, until its standard input closes.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide_text.hpp"

using nimbra::platform::win32::to_utf8;

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != nullptr && argc == 2 && std::wstring(argv[1]) == L"--hold-instance") {
        HANDLE lock = CreateMutexW(nullptr, TRUE, L"net.brightmoor.task-sim");
        if (lock == nullptr) return 3;
        std::puts("holding");
        std::fflush(stdout);
        char ignored[64];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, nullptr) && got > 0) {
        }
        return 0;  // the mutex goes with the process
    }
    wchar_t record[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"NIMBRA_PLACEHOLDER_RECORD", record, MAX_PATH) == 0) return 0;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string line = to_utf8(self) + "\n" + to_utf8(GetCommandLineW()) + "\n";
    // Appended whole in one write, so that a reader never sees half a record.
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
