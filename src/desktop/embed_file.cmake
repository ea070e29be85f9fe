# cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DNAME=<function> [-DNAMESPACE=<ns>] -P embed_file.cmake
# Writes a C++ source whose function returns the file's bytes, so the image
# travels inside the executable.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE nimbra::desktop)
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <span>

namespace ${NAMESPACE} {
namespace {
constexpr std::uint8_t bytes[] = {
    ${bytes}
};
}  // namespace

std::span<const std::uint8_t> ${NAME}() { return bytes; }

}  // namespace ${NAMESPACE}
")
