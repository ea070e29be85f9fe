#include "platform/win32/single_instance.hpp"

#include "platform/second_start_message.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"

namespace nimbra::platform::win32 {

InstanceNames instance_names(const std::string& identifier) {
    const auto wide = to_wide(identifier);
    return {wide + L"-sim", wide + L"-sic", wide + L"-siw"};
}

HandOver hand_over(HWND window, std::string_view message, std::chrono::milliseconds timeout) {
    COPYDATASTRUCT data{};
    data.dwData = second_start_kind;
    data.cbData = static_cast<DWORD>(message.size());
    data.lpData = const_cast<char*>(message.data());  // read only: the system copies it across
    // The user started this process, so it may bring a window to the front;
    // it lends that right to the running instance, which shows its main
    // window for this start. Without it Windows would only flash its
    // task-bar button.
    DWORD running = 0;
    if (GetWindowThreadProcessId(window, &running) != 0) AllowSetForegroundWindow(running);
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                            static_cast<UINT>(timeout.count()), &answer) != 0)
        return HandOver::handed_over;
    return GetLastError() == ERROR_TIMEOUT ? HandOver::handed_over : HandOver::no_window;
}

std::string this_process_second_start_message() {
    std::string working_directory;
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    // Success answers the length without the NUL, so less than the buffer; a short buffer answers
    // the size needed, NUL included. A folder of 300 characters answers 301 here and 300 on the
    // second call.
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    }
    if (length > 0 && length < folder.size()) {
        folder.resize(length);
        working_directory = to_utf8_exact(folder).value_or("");
    }
    return second_start_message(working_directory, command_line_arguments());
}

InstanceCheck check_instance(const std::string& identifier, std::chrono::milliseconds look) {
    const auto names = instance_names(identifier);
    SetLastError(ERROR_SUCCESS);
    UniqueHandle lock(CreateMutexW(nullptr, TRUE, names.lock.c_str()));
    if (!lock) return {InstanceCheck::Outcome::no_lock, {}};
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {InstanceCheck::Outcome::first, std::move(lock)};

    // Taken. The holder makes its window only once its services start, so a
    // start right after it looks again for a moment.
    const auto message = this_process_second_start_message();
    const auto deadline = std::chrono::steady_clock::now() + look;
    while (true) {
        if (HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
            if (hand_over(window, message) == HandOver::handed_over)
                return {InstanceCheck::Outcome::handed_over, {}};
        }
        // A holder that ends meanwhile passes the mutex on: this start is
        // then the running instance, and still the only one.
        const DWORD waited = WaitForSingleObject(lock.get(), 50);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
            return {InstanceCheck::Outcome::first, std::move(lock)};
        // Held all along by a live process: the running instance, not yet
        // able to take the message.
        if (std::chrono::steady_clock::now() >= deadline) return {InstanceCheck::Outcome::starting_elsewhere, {}};
    }
}

}  // namespace nimbra::platform::win32
