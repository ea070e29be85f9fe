// The double's entry points: the two functions of WebView2Loader.dll that
// Nimbra loads, and the test's hand on the double. A test in the same
// process calls nimbra_webview2_double(line) on the main thread; a test that
// starts nimbra.exe names a pipe in NIMBRA_WEBVIEW2_DOUBLE_PIPE, which the
// double connects to and reads commands from, one line each, answered with
// one line (command() below lists them); knobs that must hold from the
// program's first call are named in NIMBRA_WEBVIEW2_DOUBLE_KNOBS
// (read_start_knobs). Either way every
// command runs on the main thread, between the program's own messages.
#include <windows.h>

#include <WebView2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "double_leave.hpp"
#include "double_objects.hpp"

namespace nimbra::tests::webview2_double {
namespace {

// Both numbers lie in the range Windows leaves to applications, so no system message can be taken
// for them. run_later carries nothing, as its work waits in the queue; run_command carries a
// Request pointer in lparam.
constexpr UINT run_later = WM_APP + 1;
constexpr UINT run_command = WM_APP + 2;

// Main thread state, kept without a lock. work runs in order, one piece for a run_later message;
// held keeps completions by kind until the release command moves them into work.
struct Loop {
    HWND window = nullptr;
    std::deque<std::function<void()>> work;
    std::map<std::string, std::vector<std::function<void()>>> held;
};

// Left on the heap on purpose: with no destructor at exit, work still queued or held is not
// destroyed while other statics go away.
Loop& loop() {
    static auto* made = new Loop;
    return *made;
}

// Lives on the pipe thread's stack. That thread sits in SendMessageW until the answer is filled
// in, so the main thread can use the pointer without copying.
struct Request {
    std::string line;
    std::string answer;
};

std::string command(const std::string& line);

LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_later) {
        // One piece of work per turn, so that the program's own messages
        // come in between, as the real runtime's events do.
        auto& queue = loop().work;
        if (!queue.empty()) {
            // Taken off the queue before it runs: work that pumps messages can re-enter this
            // procedure, which would otherwise run the same piece a second time.
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
        return 0;
    }
    if (message == run_command) {
        auto* request = reinterpret_cast<Request*>(lparam);
        request->answer = command(request->line);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::string set_knob(const std::string& name, const std::string& value);

// Knobs a started program cannot wait for the pipe to turn (what its first
// calls meet): NIMBRA_WEBVIEW2_DOUBLE_KNOBS, "name=value" pairs separated by
// semicolons, read once as the double starts.
void read_start_knobs() {
    wchar_t text[1024] = {};
    const DWORD length = GetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_KNOBS", text, std::size(text));
    if (length == 0) return;
    // On success the length leaves out the final null; when the buffer is too small it is the size
    // needed, null included. So 1023 characters fit and give 1023, while 1024 characters give 1025
    // and are refused whole, with no knob turned.
    if (length >= std::size(text)) {
        State::get().breach("NIMBRA_WEBVIEW2_DOUBLE_KNOBS is too long");
        return;
    }
    const std::string knobs = utf8(text);
    std::size_t start = 0;
    // With "auto_load=1;hold_scripts=1" the first pair ends at 11 and the next starts at 12; no
    // further semicolon is found, so end becomes the size, 26, and start 27 stops the loop. A
    // semicolon at the very end leaves start equal to the size, which yields one empty pair that
    // is skipped.
    while (start <= knobs.size()) {
        const std::size_t end = std::min(knobs.find(';', start), knobs.size());
        const std::string pair = knobs.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        // Split at the first equals sign, so a value may hold more of them. What set_knob does not
        // know, such as the failing methods of the fail command, cannot be set from here.
        const std::size_t equals = pair.find('=');
        const std::string answer = equals == std::string::npos ? "error no value in " + pair
                                                               : set_knob(pair.substr(0, equals), pair.substr(equals + 1));
        // No test is waiting for an answer yet, so a bad pair goes into the report as a breach and
        // the pairs after it are still applied.
        if (answer != "ok") State::get().breach("NIMBRA_WEBVIEW2_DOUBLE_KNOBS: " + answer);
    }
}

// The first call of the program decides the main thread.
void ensure_loop() {
    auto& state = State::get();
    // The window doubles as the mark that the loop is set up, so the exported functions can call
    // this first every time at no cost.
    if (loop().window != nullptr) return;
    // Window messages go to the thread that creates the window, so the thread noted here and the
    // one that runs the work are the same. later() compares its caller with it.
    state.main_thread = GetCurrentThreadId();
    read_start_knobs();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = loop_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"NimbraWebView2Double";
    RegisterClassW(&window_class);
    // A message-only window: it is not shown and gets no broadcasts, yet the program's ordinary
    // message loop dispatches to it.
    loop().window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    window_class.hInstance, nullptr);
}

// Gives the next line without its newline or carriage return, and keeps what follows in buffer for
// the next call: a read of "views\nsta" returns "views" and leaves "sta". An empty line is a valid
// result, which is why the end of the pipe is told through open; an unfinished last line is
// dropped then.
std::string pipe_read_line(HANDLE pipe, std::string& buffer, bool& open) {
    for (;;) {
        const std::size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || got == 0) {
            open = false;
            return {};
        }
        buffer.append(chunk, got);
    }
}

// Reads the test's commands from its pipe and has the main thread answer
// each (SendMessage waits until the loop has run it).
void serve_pipe() {
    // Two exports call this, but the variable is looked up and the pipe opened just once; a failed
    // connection is not tried again.
    static bool started = false;
    if (started) return;
    started = true;
    wchar_t name[MAX_PATH] = {};
    // Without the variable there is no pipe and no thread, as when a test in the same process uses
    // nimbra_webview2_double instead.
    if (GetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_PIPE", name, MAX_PATH) == 0) return;
    HANDLE pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        State::get().breach("cannot connect to the test's pipe");
        return;
    }
    // Copied for the thread, which then has no need to touch the loop's state.
    HWND window = loop().window;
    // Reads on the pipe block, so they need a thread of their own. It owns the pipe handle, ends
    // when a read or a write fails, and is detached because nobody waits for it.
    std::thread([pipe, window] {
        std::string buffer;
        bool open = true;
        for (;;) {
            Request request{pipe_read_line(pipe, buffer, open), {}};
            if (!open) break;
            SendMessageW(window, run_command, 0, reinterpret_cast<LPARAM>(&request));
            const std::string answer = escape_field(request.answer) + "\n";
            DWORD written = 0;
            if (!WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr)) break;
        }
        CloseHandle(pipe);
    }).detach();
}

// Base 0 takes decimal as well as hexadecimal text. It is parsed as unsigned since a failure has
// the top bit set: "0x80004005" becomes 2147500037 and then, as an HRESULT, the negative E_FAIL,
// while "0" is S_OK.
HRESULT hresult_of(const std::string& text) { return static_cast<HRESULT>(std::stoul(text, nullptr, 0)); }

// Views are numbered from 0 by their place in controllers(). Past the end the answer is null,
// which command() turns into an error; a view that is found may still be closed.
Controller* view(const std::string& index) {
    const auto& made = controllers();
    const auto at = static_cast<std::size_t>(std::stoul(index));
    return at < made.size() ? made[at] : nullptr;
}

// A name not listed falls to the unknown kind instead of an error. The browser_exited kind is the
// one command() treats apart, as it ends more than one view.
COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& name) {
    if (name == "browser_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (name == "render_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (name == "render_unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    if (name == "frame_render_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
    if (name == "utility_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED;
    if (name == "gpu_exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
}

// Shared by the knob command and the start knobs, both of which rely on "ok" meaning the knob was
// set. Switches are on for "1" and off for any other text; results go through hresult_of; the
// failure counts work as the environment's completion below shows.
std::string set_knob(const std::string& name, const std::string& value) {
    auto& knobs = State::get().knobs;
    if (name == "auto_load") knobs.auto_load = value == "1";
    else if (name == "hold_environment") knobs.hold_environment = value == "1";
    else if (name == "hold_controller") knobs.hold_controller = value == "1";
    else if (name == "hold_scripts") knobs.hold_scripts = value == "1";
    else if (name == "environment_call") knobs.environment_call = hresult_of(value);
    else if (name == "environment_result") knobs.environment_result = hresult_of(value);
    else if (name == "environment_failures") knobs.environment_failures = static_cast<unsigned>(std::stoul(value));
    else if (name == "controller_call") knobs.controller_call = hresult_of(value);
    else if (name == "controller_result") knobs.controller_result = hresult_of(value);
    else if (name == "controller_failures") knobs.controller_failures = static_cast<unsigned>(std::stoul(value));
    else return "error unknown knob " + name;
    return "ok";
}

// The order of the checks matters. Verbs that need no view come first; after them the second field
// is a view's number, and past the closed check the view is known to be open.
std::string command(const std::string& line) {
    const auto fields = split_fields(line);
    const std::string& verb = fields[0];
    // A field the test left out reads as empty text, which stands for view 0, or for no limit in
    // release scripts.
    auto field = [&](std::size_t at) { return at < fields.size() ? fields[at] : std::string(); };
    auto& state = State::get();
    if (verb == "state") return state.report();
    if (verb == "reset") {
        // reset: every knob as it is at the start of a process
        state.knobs = Knobs{};
        return "ok";
    }
    if (verb == "knob") {
        // knob <name> <value>, applied to knobs read from here on
        return set_knob(field(1), field(2));
    }
    if (verb == "fail") {
        // fail <method> <hresult>: every call of it fails so; 0 ends that.
        const HRESULT result = hresult_of(field(2));
        // Any success code lifts the failure, and lifting one that was not set does no harm.
        if (SUCCEEDED(result)) {
            state.knobs.failing_calls.erase(field(1));
        } else {
            state.knobs.failing_calls[field(1)] = result;
        }
        return "ok";
    }
    if (verb == "release") {
        // release <environment|controller|scripts> [count]: held completions
        // go on (scripts: all of them, or the first `count` still held)
        if (field(1) == "scripts") {
            // The views share one allowance: with a count of 3, if the first view releases 2, the
            // next may release 1. SIZE_MAX stands for no limit.
            std::size_t left = field(2).empty() ? SIZE_MAX : std::stoul(field(2));
            for (Controller* made : controllers()) left -= made->webview->release_scripts(left);
            return "ok";
        }
        // The list is emptied before its work is queued, and each piece then gets a turn of its
        // own, in the order it was held. The hold knob itself stays as it was, so calls made
        // afterwards are held again.
        for (auto& work : std::exchange(loop().held[field(1)], {})) later(std::move(work));
        return "ok";
    }
    if (verb == "views") return std::to_string(controllers().size());
    Controller* controller = view(field(1).empty() ? "0" : field(1));
    if (controller == nullptr) return "error no view " + field(1);
    WebView& webview = *controller->webview;
    // These two answer for a closed view too; what follows needs an open one.
    if (verb == "closed") return controller->closed ? "1" : "0";
    if (verb == "source") return webview.source();
    if (controller->closed) return "error view " + field(1) + " is closed";
    // An empty result means the verb is not about downloads, and the search goes on below.
    if (auto answer = webview.download_command(fields)) return *answer;
    if (verb == "starting") return webview.starting(field(2), field(3) == "redirect", false) ? "cancelled" : "allowed";
    if (verb == "frame") return webview.starting(field(2), false, true) ? "cancelled" : "allowed";
    if (verb == "commit") {
        webview.commit(field(2));
        return "ok";
    }
    if (verb == "complete") {
        // Anything but "ok" is read as the number of a COREWEBVIEW2_WEB_ERROR_STATUS.
        const bool success = field(2) == "ok";
        webview.complete(success, success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                          : static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(std::stoi(field(2))));
        return "ok";
    }
    if (verb == "load") {
        // A whole navigation in one command. The program's handlers run inside each step and may
        // close the view, so closed is looked at again before going on; the answer is "loaded"
        // even if that cut it short.
        const bool cancelled = webview.starting(field(2), false, false);
        if (cancelled) return "cancelled";
        if (!controller->closed) webview.commit(field(2));
        if (!controller->closed) webview.complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return "loaded";
    }
    if (verb == "message") {
        webview.message(field(2), field(3));
        return "ok";
    }
    // A user gesture is assumed unless the test says "nogesture".
    if (verb == "new_window") return webview.new_window(field(2), field(3) != "nogesture") ? "handled" : "opened";
    if (verb == "beforeunload" || verb == "answer") return leave_command(fields);
    if (verb == "process_failed") {
        const auto kind = failure_kind(field(2));
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            webview.process_failed(kind);
            return "ok";
        }
        // The browser process serves every view of its environment: each
        // hears of it, then each is closed.
        Environment* environment = controller->environment;
        environment->browser_ended = true;
        // A copy, with a reference on each view taken before the first handler runs: handlers may
        // close views or let them go, which must not disturb these loops. All views hear of the
        // failure before the first is closed here, and the references go last.
        const auto served = environment->served;
        for (Controller* each : served) each->AddRef();
        for (Controller* each : served) {
            if (!each->closed) each->webview->process_failed(kind);
        }
        for (Controller* each : served) each->close_view("browser process exited");
        for (Controller* each : served) each->Release();
        return "ok";
    }
    return "error unknown command " + verb;
}

}  // namespace

// Runs the work on a later turn of the main thread, after the caller has returned. One message is
// posted per piece, which keeps the queue and the messages in step. A call from another thread is
// reported, but the work is queued all the same.
void later(std::function<void()> work) {
    if (GetCurrentThreadId() != State::get().main_thread) State::get().breach("work queued off the main thread");
    loop().work.push_back(std::move(work));
    PostMessageW(loop().window, run_later, 0, 0);
}

// Work that is not released stays here together with what it captured, such as a reference to the
// program's handler.
void hold(const std::string& kind, std::function<void()> work) { loop().held[kind].push_back(std::move(work)); }

}  // namespace nimbra::tests::webview2_double

using namespace nimbra::tests::webview2_double;

extern "C" {

// Fails at once, without calling the handler, for a null handler or a failing environment_call;
// otherwise returns S_OK and reports the outcome through the handler on a later turn.
__declspec(dllexport) HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                         ICoreWebView2EnvironmentOptions* options,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    ensure_loop();
    serve_pipe();
    auto& state = State::get();
    if (GetCurrentThreadId() != state.main_thread) state.breach("CreateCoreWebView2EnvironmentWithOptions off the main thread");
    wchar_t arguments[2048] = {};
    GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments, 2048);
    // Logged before the checks below, so refused calls show in the report too. An unset variable
    // leaves the zeroed buffer, hence empty text.
    state.log("environment\t" + escape_field(utf8(user_data_folder)) + "\t" + escape_field(utf8(arguments)) + "\t" +
              escape_field(utf8(browser_folder)) + "\t" + (options != nullptr ? "options" : "no options"));
    if (handler == nullptr) return E_POINTER;
    if (FAILED(state.knobs.environment_call)) return state.knobs.environment_call;
    // The caller may let go of its handler as soon as this function returns. This reference keeps
    // it until the completion has run, and is given back at its end.
    handler->AddRef();
    auto complete = [handler] {
        // The knobs are read when the completion runs, not when the call was made, so a test can
        // hold it, set environment_result and then release it.
        auto& knobs = State::get().knobs;
        if (FAILED(knobs.environment_result)) {
            const HRESULT result = knobs.environment_result;
            // With a count of 2, the first failure leaves 1 and the second reaches 0 and sets the
            // result back to S_OK, so the third try succeeds. A count of 0 from the start fails
            // until the knob is changed. The result was copied above because this line may reset
            // it.
            if (knobs.environment_failures > 0 && --knobs.environment_failures == 0) knobs.environment_result = S_OK;
            State::get().log("environment_failed\t" + std::to_string(result));
            handler->Invoke(result, nullptr);
        } else {
            auto* environment = new Environment;
            State::get().log("environment_ready\t" + std::to_string(environment->id()));
            handler->Invoke(S_OK, environment);
            environment->Release();  // the handler took its own
        }
        handler->Release();
    };
    if (state.knobs.hold_environment) {
        hold("environment", std::move(complete));
    } else {
        later(std::move(complete));
    }
    return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder,
                                                                                           LPWSTR* version) {
    // A program may ask for the version before it creates an environment, so this export has to be
    // able to start the loop and the pipe as well.
    ensure_loop();
    serve_pipe();
    (void)browser_folder;
    if (version == nullptr) return E_POINTER;
    *version = co_text("0.0.0.0 double");
    return S_OK;
}

// The in-process test's hand on the double; main thread. The answer lives
// until the next call.
__declspec(dllexport) const char* nimbra_webview2_double(const char* line) {
    static std::string answer;
    // No pipe here: the command runs straight away inside the call, not through a window message.
    ensure_loop();
    answer = command(line);
    return answer.c_str();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The detach comes at process exit or when the DLL is freed, so the report covers what was
    // logged up to then.
    if (reason == DLL_PROCESS_DETACH) State::get().write_report_file();
    return TRUE;
}

}  // extern "C"
