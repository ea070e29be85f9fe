#include "main/windows/diagnostics.hpp"

#include <windows.h>

#include "platform/win32/wide_text.hpp"

namespace nimbra::main_windows {

DiagnosticsBox::DiagnosticsBox() : original_(std::cerr.rdbuf()), tee_(original_, &copy_) { std::cerr.rdbuf(&tee_); }

DiagnosticsBox::~DiagnosticsBox() { std::cerr.rdbuf(original_); }

void DiagnosticsBox::show() const {
    const std::string text = written();
    if (text.empty()) return;
    MessageBoxW(nullptr, platform::win32::to_wide(text).c_str(), L"Nimbra", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

int DiagnosticsBox::Tee::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (first_ != nullptr) first_->sputc(static_cast<char>(c));
    second_->sputc(static_cast<char>(c));
    return c;
}

std::streamsize DiagnosticsBox::Tee::xsputn(const char* text, std::streamsize count) {
    if (first_ != nullptr) first_->sputn(text, count);
    return second_->sputn(text, count);
}

int DiagnosticsBox::Tee::sync() {
    if (first_ != nullptr) first_->pubsync();
    return 0;
}

}  // namespace nimbra::main_windows
