// Test helper: writes lines to the operator's log as the program does, so
// that two processes can write to one log at once (log_processes.py).
// Usage: log_writer_tool <folder> <tag> <count> [<line bytes>]
// Writes "<tag> <n> <filler>" for n = 1..count, each line about <line bytes>
// long (default 100), and prints "wrote <count>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/operator_log.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: log_writer_tool <folder> <tag> <count> [<line bytes>]\n");
        return 2;
    }
    const std::string tag = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    const long bytes = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 100;
    vellamont::SetLogFolder(argv[1]);
    for (long n = 1; n <= count; ++n) {
        std::string line = tag + ' ' + std::to_string(n) + ' ';
        // The stamp with its offset, a space and the line break take 28
        // bytes of each line.
        if (static_cast<long>(line.size()) + 28 < bytes) line.append(static_cast<size_t>(bytes - 28) - line.size(), 'x');
        vellamont::LogEvent(line);
    }
    std::printf("wrote %ld\n", count);
    return 0;
}
