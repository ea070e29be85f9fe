#include "platform/win32/webview2_double/double_client.hpp"

#include <stdexcept>

#include "double_state.hpp"

namespace nimbra::tests::webview2_double {

std::string DoubleClient::operator()(const Fields& command) {
    std::string line;
    for (const auto& field : command) line += (line.empty() ? "" : "\t") + escape_field(field);
    return send(line);
}

std::vector<Fields> parse_record(const std::string& text) {
    std::vector<Fields> record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) record.push_back(split_fields(text.substr(start, end - start)));
        start = end + 1;
    }
    return record;
}

std::vector<Fields> DoubleClient::record() { return parse_record((*this)({"state"})); }

std::vector<Fields> DoubleClient::lines(const std::string& kind, int view) {
    std::vector<Fields> found;
    for (auto& line : record()) {
        if (line[0] != kind) continue;
        if (view >= 0 && (line.size() < 2 || line[1] != std::to_string(view))) continue;
        found.push_back(std::move(line));
    }
    return found;
}

std::size_t DoubleClient::log_size() {
    const auto lines = record();
    std::size_t size = 0;
    while (size < lines.size() && lines[size][0] != "live") ++size;
    return size;
}

std::vector<std::string> misuses(const std::vector<Fields>& record, std::size_t from) {
    std::vector<std::string> found;
    for (std::size_t at = from; at < record.size(); ++at) {
        const auto& line = record[at];
        if (line[0] == "breach") found.push_back("contract breach: " + line[1]);
        if (line[0] == "live") found.push_back(line[1] + " #" + line[2] + " still has " + line[3] + " references");
    }
    return found;
}

std::string InProcessDouble::send(const std::string& line) {
    using Command = const char* (*)(const char*);
    HMODULE module = GetModuleHandleW(L"WebView2Loader.dll");
    if (module == nullptr) throw std::runtime_error("the WebView2 double is not loaded");
    auto command = reinterpret_cast<Command>(reinterpret_cast<void*>(GetProcAddress(module, "nimbra_webview2_double")));
    if (command == nullptr) throw std::runtime_error("WebView2Loader.dll is not the double");
    return command(line.c_str());
}

PipeDouble::PipeDouble()
    : name_(L"\\\\.\\pipe\\nimbra-webview2-double-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64())) {
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    connected_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_.hEvent = connected_;
    if (!ConnectNamedPipe(pipe_, &overlapped_)) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) is_connected_ = true;
    }
}

PipeDouble::~PipeDouble() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        CancelIo(pipe_);
        CloseHandle(pipe_);
    }
    if (connected_ != nullptr) CloseHandle(connected_);
}

bool PipeDouble::wait_connected(std::chrono::milliseconds wait) {
    if (is_connected_) return true;
    if (WaitForSingleObject(connected_, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    is_connected_ = GetOverlappedResult(pipe_, &overlapped_, &ignored, FALSE) != FALSE;
    return is_connected_;
}

// Overlapped, waited for at once: the handle was opened for overlapped I/O
// so that the connection could be waited for with a bound.
std::string PipeDouble::send(const std::string& line) {
    if (!wait_connected(std::chrono::seconds(30))) throw std::runtime_error("the program never connected");
    auto io = [this](bool write, void* data, DWORD size) -> DWORD {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD done = 0;
        const BOOL ok = write ? WriteFile(pipe_, data, size, nullptr, &overlapped)
                              : ReadFile(pipe_, data, size, nullptr, &overlapped);
        if (!ok && GetLastError() != ERROR_IO_PENDING) {
            CloseHandle(overlapped.hEvent);
            throw std::runtime_error("the program's pipe is gone");
        }
        if (WaitForSingleObject(overlapped.hEvent, 60000) != WAIT_OBJECT_0) {
            CancelIo(pipe_);
            CloseHandle(overlapped.hEvent);
            throw std::runtime_error("the program does not answer on its pipe");
        }
        const BOOL finished = GetOverlappedResult(pipe_, &overlapped, &done, FALSE);
        CloseHandle(overlapped.hEvent);
        if (!finished) throw std::runtime_error("the program's pipe is gone");
        return done;
    };
    std::string out = line + "\n";
    io(true, out.data(), static_cast<DWORD>(out.size()));
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string answer = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return unescape_field(answer);
        }
        char chunk[65536];
        const DWORD got = io(false, chunk, sizeof chunk);
        if (got == 0) throw std::runtime_error("the program's pipe is gone");
        buffer_.append(chunk, got);
    }
}

}  // namespace nimbra::tests::webview2_double
