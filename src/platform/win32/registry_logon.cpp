/*
 * Switches a program's start at log-on on and off, and reads the state back, through two registry
 * values of one name below a root key. Each operation opens its keys afresh with just the access
 * it needs, so a query sees changes made elsewhere. The Run key has to open for all three
 * operations, while an approval key that does not open is passed over.
 */
#include "platform/win32/registry_logon.hpp"

#include <algorithm>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

// "HKCU\SOFTWARE\...\Run" style names for the errors.
std::string key_name(const wchar_t* key) { return "HKCU\\" + to_utf8(key); }

Result<UniqueKey> open_key(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path, 0, access, &key);
    if (status != ERROR_SUCCESS) return fail_with(static_cast<DWORD>(status), "cannot open " + key_name(path));
    return UniqueKey(key);
}

struct Value {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// The value's type and bytes; nothing when it is missing or cannot be read.
std::optional<Value> read_value(HKEY key, const std::wstring& name) {
    Value value;
    DWORD size = 0;
    // Without a data buffer the call only reports the type and the size in bytes.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the two calls: ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        value.data.resize(size);
        // When the value has grown, ERROR_MORE_DATA comes with the new size, which the next turn
        // allocates.
        status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // The size is now what was written, which is less than the buffer when the value
            // shrank between the calls.
            value.data.resize(size);
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::wstring run_value_text(const std::filesystem::path& executable) {
    const std::wstring& path = executable.native();
    if (path.find(L' ') == std::wstring::npos) return path + L" ";
    return L"\"" + path + L"\" ";
}

bool approval_allows_start(const std::optional<std::vector<std::uint8_t>>& value) {
    // The size test comes first because end() - 8 would lie before the start of shorter data. Of
    // the usual 12 bytes, those at index 4 to 11 decide; the leading 02 is not looked at, so
    // approval_on passes.
    if (!value || value->size() < 8) return true;
    return std::all_of(value->end() - 8, value->end(), [](std::uint8_t byte) { return byte == 0; });
}

RegistryLogon::RegistryLogon(std::string entry_name, std::filesystem::path executable, HKEY root)
    : entry_name_(to_wide(entry_name)), executable_(std::move(executable)), root_(root) {}

Result<void> RegistryLogon::enable() {
    if (executable_.empty()) return fail(ErrorKind::not_found, "no executable to start at log-on");
    NIMBRA_TRY(const auto run, open_key(root_, run_key, KEY_SET_VALUE));
    const auto text = run_value_text(executable_);
    // The registry counts bytes and wants the closing NUL included: a text of 10 characters gives
    // (10 + 1) * 2 = 22.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    LSTATUS status =
        RegSetValueExW(run.get(), entry_name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (status != ERROR_SUCCESS) return fail_with(static_cast<DWORD>(status), "cannot write " + key_name(run_key));

    // The start value is written by now and stays even if the approval write below fails. Writing
    // "on" clears an earlier switch-off, which would otherwise keep query() answering false.
    const auto approval = open_key(root_, approval_key, KEY_SET_VALUE);
    if (!approval) return {};
    status = RegSetValueExW(approval->get(), entry_name_.c_str(), 0, REG_BINARY, approval_on, sizeof approval_on);
    if (status != ERROR_SUCCESS) return fail_with(static_cast<DWORD>(status), "cannot write " + key_name(approval_key));
    return {};
}

Result<void> RegistryLogon::disable() {
    NIMBRA_TRY(const auto run, open_key(root_, run_key, KEY_SET_VALUE));
    const LSTATUS status = RegDeleteValueW(run.get(), entry_name_.c_str());
    // A value that is already gone is an error too: ERROR_FILE_NOT_FOUND, which fail_with() turns
    // into not_found.
    if (status != ERROR_SUCCESS)
        return fail_with(static_cast<DWORD>(status), "cannot remove the start value from " + key_name(run_key));
    return {};
}

Result<bool> RegistryLogon::query() {
    NIMBRA_TRY(const auto run, open_key(root_, run_key, KEY_QUERY_VALUE));
    const auto start = read_value(run.get(), entry_name_);
    if (!start || (start->type != REG_SZ && start->type != REG_EXPAND_SZ && start->type != REG_MULTI_SZ)) return false;
    const auto approval = open_key(root_, approval_key, KEY_QUERY_VALUE);
    if (!approval) return true;
    const auto value = read_value(approval->get(), entry_name_);
    // Only the bytes are passed on, not the type. A missing or unreadable value becomes nothing,
    // which counts as allowed.
    return approval_allows_start(value ? std::optional(value->data) : std::nullopt);
}

}  // namespace nimbra::platform::win32
