#pragma once
// A whole file's bytes, for tests that read back what a program wrote.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nimbra::testing {

// Empty when the file cannot be read (a test then says what it expected).
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nimbra::testing
