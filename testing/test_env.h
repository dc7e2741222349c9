// The tests' environment: a variable's value (empty when unset), as the
// driver scripts and CMake pass ports, folders and switches to the tests, and
// a file of the source tree.
#pragma once

#include <cstdlib>
#include <string>

namespace vellamont::test_support {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A path in the source tree (VELLAMONT_SOURCE_DIR, set by CMake; the current
// folder without it), relative like "resources/glyphs.bmp".
inline std::string SourcePath(const std::string& relative) {
    const std::string source = Env("VELLAMONT_SOURCE_DIR");
    return (source.empty() ? std::string(".") : source) + "/" + relative;
}

}  // namespace vellamont::test_support
