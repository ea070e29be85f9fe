#pragma once
// A test's hand on the WebView2 double: commands as fields (the double's
// command() lists them), answers as text, and the double's record read as
// lines of fields. In the test's own process (the engine loaded the double
// beside the test) or through the pipe of a nimbra.exe started with it.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace nimbra::tests::webview2_double {

using Fields = std::vector<std::string>;

class DoubleClient {
public:
    virtual ~DoubleClient() = default;
    // One command; its answer.
    std::string operator()(const Fields& command);
    // The double's record: every logged line, then the objects still
    // referenced ("live") and the breaches.
    [[nodiscard]] std::vector<Fields> record();
    // The record's lines of `kind` (its first field), for view `view` when
    // given (the second field).
    [[nodiscard]] std::vector<Fields> lines(const std::string& kind, int view = -1);
    // The log's length: the record before its "live" lines.
    [[nodiscard]] std::size_t log_size();

protected:
    virtual std::string send(const std::string& line) = 0;
};

// Parses a record (the state command's answer, or the report file).
[[nodiscard]] std::vector<Fields> parse_record(const std::string& text);

// The double's verdict on how it was used, from line `from` of a record on:
// each breach of the runtime's contract and each object still referenced,
// as a sentence; none when the engine used it well.
[[nodiscard]] std::vector<std::string> misuses(const std::vector<Fields>& record, std::size_t from = 0);

// The double in this process, called on the main thread.
class InProcessDouble final : public DoubleClient {
protected:
    std::string send(const std::string& line) override;
};

// The double in a program this test starts: the pipe it connects to. The
// name goes into NIMBRA_WEBVIEW2_DOUBLE_PIPE of the program's environment.
class PipeDouble final : public DoubleClient {
public:
    PipeDouble();
    ~PipeDouble() override;
    PipeDouble(const PipeDouble&) = delete;
    PipeDouble& operator=(const PipeDouble&) = delete;
    [[nodiscard]] const std::wstring& name() const { return name_; }
    // Waits for the program to connect; false when it did not within `wait`.
    bool wait_connected(std::chrono::milliseconds wait);

protected:
    std::string send(const std::string& line) override;

private:
    std::wstring name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE connected_ = nullptr;
    OVERLAPPED overlapped_{};
    bool is_connected_ = false;
    std::string buffer_;
};

}  // namespace nimbra::tests::webview2_double
