#pragma once
// The WebView2 double's book-keeping: what the program asked of it (a log of
// plain lines a test reads), the knobs a test turns, every object it made
// with its reference count, and the breaches of the contract it saw
// (a call on another thread than the object's creator, a call after the
// last Release, a Release too many). Main thread only, except where said.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nimbra::tests::webview2_double {

// A line's fields are separated by tabs; a field's own tabs, line breaks
// and percent signs are escaped as %09, %0A, %0D and %25.
[[nodiscard]] std::string escape_field(const std::string& text);
[[nodiscard]] std::string unescape_field(const std::string& text);
[[nodiscard]] std::vector<std::string> split_fields(const std::string& line);
[[nodiscard]] std::string utf8(const wchar_t* text);
[[nodiscard]] std::wstring wide(const std::string& text);
// A string the caller frees with CoTaskMemFree, as WebView2 hands them out.
[[nodiscard]] LPWSTR co_text(const std::string& text);

class Object;

struct Knobs {
    bool auto_load = true;  // Navigate plays the whole load on later turns
    bool hold_environment = false;
    bool hold_controller = false;
    bool hold_scripts = false;  // AddScriptToExecuteOnDocumentCreated completes when released
    HRESULT environment_call = S_OK;       // what CreateCoreWebView2EnvironmentWithOptions returns
    HRESULT environment_result = S_OK;     // what its completion reports
    HRESULT controller_call = S_OK;        // what CreateCoreWebView2Controller returns
    HRESULT controller_result = S_OK;      // what its completion reports
    unsigned environment_failures = 0;     // how many creations fail so (0: every one while set)
    unsigned controller_failures = 0;
    // Method name -> the HRESULT it returns (and does nothing) while set.
    std::map<std::string, HRESULT> failing_calls;
};

class State {
public:
    static State& get();  // one per process, never destroyed

    void log(const std::string& line) { log_.push_back(line); }
    void breach(const std::string& what);
    [[nodiscard]] const std::vector<std::string>& lines() const { return log_; }

    // Objects register themselves as they are made and stay registered
    // (never freed: a late call on one is a breach, not a crash).
    std::uint64_t add(Object* object);
    [[nodiscard]] std::vector<Object*> objects() const;

    // The whole record, one line per fact: the log, then "live" lines for
    // every object with references left, then "breach" lines.
    [[nodiscard]] std::string report() const;
    // The report into the file named by NIMBRA_WEBVIEW2_DOUBLE_REPORT, if set.
    void write_report_file() const;

    Knobs knobs;
    DWORD main_thread = 0;  // the thread that made the first environment

private:
    std::vector<std::string> log_;
    std::vector<std::string> breaches_;
    std::vector<Object*> objects_;
    std::uint64_t next_id_ = 1;
};

// What every object of the double has: its own reference count and the
// thread that made it, checked on every call (the contract: WebView2's
// objects live in the single-threaded apartment of their creator).
class Object {
public:
    explicit Object(std::string kind);
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Every method begins with this; false means the call must not go on
    // (it came after the last Release).
    bool enter(const char* method) const;
    ULONG add_reference();
    ULONG release_reference();
    // The call `method` is set to fail: the HRESULT it returns, else S_OK.
    [[nodiscard]] static HRESULT injected_failure(const char* method);

    [[nodiscard]] const std::string& kind() const { return kind_; }
    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] LONG references() const { return references_; }
    // An object that its maker holds for itself too (a controller's web
    // view) keeps counting; `released` says whether the program let go of
    // all it was given.
    [[nodiscard]] bool released() const { return references_ == 0; }

private:
    std::string kind_;
    std::uint64_t id_;
    DWORD thread_;
    LONG references_ = 1;
};

}  // namespace nimbra::tests::webview2_double
