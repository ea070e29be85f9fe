#pragma once
// The Windows composition root: the only code that names the Win32
// backend's types. It builds them and hands them to the portable program.
//
// One executable, no launcher/program split as on Linux: Windows maps the
// program's DLLs lazily and the web engine is loaded only when the first
// window is made, so a second start reaches its hand-over (the first thing
// it does) without waiting for anything heavy (docs/windows-build.md).

#include <functional>
#include <memory>

#include "common/result.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::main_windows {

// Makes the web engine once this start goes on (after the single-instance
// check); an error ends the start with status 1, after the maker has told
// the user why.
using EngineMaker = std::function<Result<std::unique_ptr<platform::win32::WebEngine>>()>;

// Runs Nimbra to its end and answers the process's exit status.
[[nodiscard]] int run_nimbra(const EngineMaker& make_engine);

}  // namespace nimbra::main_windows
