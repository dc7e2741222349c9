// Test helper (Windows only): holds a file open the way a log viewer does,
// reading with read and write sharing but not delete sharing, so the file
// can be appended to but not moved, until a stop file appears or two minutes
// pass. Prints "held" once the file is open.
// Usage: log_viewer_tool <stop-file> <file>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: log_viewer_tool <stop-file> <file>\n");
        return 2;
    }
    HANDLE h = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot hold %s: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (int waited = 0; waited < 1200; ++waited) {
        if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    CloseHandle(h);
    return 0;
}
