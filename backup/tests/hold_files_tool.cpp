// Test helper (Windows only): holds files open with no sharing, as another
// program locking a backup archive would, until a stop file appears or two
// minutes pass. Prints "held N" once every file is open.
// Usage: hold_files_tool <stop-file> <file>...
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: hold_files_tool <stop-file> <file>...\n");
        return 2;
    }
    std::vector<HANDLE> held;
    for (int i = 2; i < argc; ++i) {
        HANDLE h = CreateFileA(argv[i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot hold %s: error %lu\n", argv[i], GetLastError());
            for (HANDLE open : held) CloseHandle(open);
            return 1;
        }
        held.push_back(h);
    }
    std::printf("held %u\n", static_cast<unsigned>(held.size()));
    std::fflush(stdout);
    for (int waited = 0; waited < 1200; ++waited) {
        if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    for (HANDLE h : held) CloseHandle(h);
    return 0;
}
