/*
 * Keeps the process-wide record of the double and the text forms it is written in. An Object
 * registers itself as it is constructed, and its methods ask enter(), which turns misuse into a
 * breach line in the same log. report() joins that log with the reference counts still open, and
 * write_report_file() saves the result. Text is kept as UTF-8 and converted to and from UTF-16
 * where it meets the program.
 */
#include "double_state.hpp"

#include <objbase.h>

#include <cstdio>

namespace nimbra::tests::webview2_double {

std::string escape_field(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            // The percent sign is escaped too, or a literal "%09" would come back as a tab: it
            // becomes "%2509", which unescape_field() turns into "%09" again.
            case '%': out += "%25"; break;
            case '\t': out += "%09"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_field(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two more characters must follow: in "%25" the sign is at 0 and 0 + 2 < 3 holds, while a
        // "%2" at the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string code = text.substr(i + 1, 2);
            // Only the four codes that escape_field() writes are decoded; "%20" in a URL stays
            // untouched.
            if (code == "25" || code == "09" || code == "0A" || code == "0D") {
                out += static_cast<char>(std::stoi(code, nullptr, 16));
                // Skips the two digits; the loop's own step skips the sign.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Splits first and unescapes each field after, so an escaped tab never splits a field. Empty
// fields are kept: "a", tab, tab, "b" gives three fields, and an empty line gives one empty field.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescape_field(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string utf8(const wchar_t* text) {
    if (text == nullptr || *text == 0) return {};
    // With -1 as the input length the result counts the terminator: for "é" it is 3, two bytes and
    // the zero, which the resize below cuts off again.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    // An explicit length leaves out the terminator, so nothing is cut off afterwards.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

LPWSTR co_text(const std::string& text) {
    const std::wstring w = wide(text);
    // One more unit for the terminator, and the size is in bytes: "ab" takes (2 + 1) * 2 = 6.
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = 0;
    return out;
}

State& State::get() {
    static State* state = new State;  // outlives every static destructor
    return *state;
}

void State::breach(const std::string& what) {
    breaches_.push_back(what);
    // Written into the log itself, so the report shows a breach between the calls around it.
    log_.push_back("breach\t" + escape_field(what));
}

std::uint64_t State::add(Object* object) {
    objects_.push_back(object);
    return next_id_++;
}

std::vector<Object*> State::objects() const { return objects_; }

std::string State::report() const {
    std::string out;
    for (const auto& line : log_) out += line + "\n";
    // Objects with no references left are passed over; a "live" line names kind, id and count.
    for (const Object* object : objects_) {
        if (object->references() > 0)
            out += "live\t" + object->kind() + "\t" + std::to_string(object->id()) + "\t" +
                   std::to_string(object->references()) + "\n";
    }
    return out;
}

void State::write_report_file() const {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_REPORT", path, MAX_PATH) == 0) return;
    // The closing "end" line lets a reader tell a complete report from one cut short.
    const std::string text = report() + "end\n";
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Runs before the derived class is constructed, so State::add() may only store the pointer.
Object::Object(std::string kind)
    : kind_(std::move(kind)), id_(State::get().add(this)), thread_(GetCurrentThreadId()) {}

bool Object::enter(const char* method) const {
    auto& state = State::get();
    const std::string name = kind_ + "#" + std::to_string(id_) + "::" + method;
    // A call on the wrong thread is recorded but goes on; only a call on a released object is
    // stopped.
    if (GetCurrentThreadId() != thread_) state.breach(name + " called on thread " +
                                                      std::to_string(GetCurrentThreadId()) + ", not its creator's");
    if (references_ <= 0) {
        state.breach(name + " called after its last Release");
        return false;
    }
    return true;
}

ULONG Object::add_reference() {
    // A released object is not revived: the count stays at 0.
    if (!enter("AddRef")) return 0;
    return static_cast<ULONG>(++references_);
}

ULONG Object::release_reference() {
    // The count never drops below zero. The last Release and one too many both return 0; only the
    // second leaves a breach.
    if (!enter("Release")) return 0;
    return static_cast<ULONG>(--references_);
}

HRESULT Object::injected_failure(const char* method) {
    // Looked up by method name alone, so an entry applies to that method on whichever object asks.
    const auto& calls = State::get().knobs.failing_calls;
    const auto found = calls.find(method);
    return found == calls.end() ? S_OK : found->second;
}

}  // namespace nimbra::tests::webview2_double
