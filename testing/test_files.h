// A whole file's bytes for the tests' checks: empty when it cannot be read.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vellamont::test_support {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vellamont::test_support
