#pragma once
// nimbra.exe is a GUI program: what the program writes to standard error
// (a failed set-up, say) reaches no one unless it was started from a
// console with its output redirected. DiagnosticsBox keeps a copy of what
// is written to std::cerr while it lives, still passing it on, so that a
// start that fails can show the user the same words in a message box.

#include <iostream>
#include <sstream>
#include <string>

namespace nimbra::main_windows {

class DiagnosticsBox {
public:
    DiagnosticsBox();
    ~DiagnosticsBox();
    DiagnosticsBox(const DiagnosticsBox&) = delete;
    DiagnosticsBox& operator=(const DiagnosticsBox&) = delete;

    [[nodiscard]] std::string written() const { return copy_.str(); }
    // A message box titled "Nimbra" with what was written; nothing when
    // nothing was.
    void show() const;

private:
    class Tee : public std::streambuf {
    public:
        Tee(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        std::streambuf* first_;
        std::streambuf* second_;
    };

    std::stringbuf copy_;
    std::streambuf* original_;
    Tee tee_;
};

}  // namespace nimbra::main_windows
