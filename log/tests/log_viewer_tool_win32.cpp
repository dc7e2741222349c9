// Test helper (Windows only): holds a file the way another program does,
// until a stop file appears or two minutes pass, and prints "held" once it
// holds it.
// - As a log viewer: open for reading with read and write sharing but not
//   delete sharing, so the file can be appended to but not moved.
// - With --lock, as another process of the program in its turn on the log:
//   the exclusive lock on the first byte of the log's lock file.
// Usage: log_viewer_tool [--lock] <stop-file> <file>
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool lock = argc == 4 && std::strcmp(argv[1], "--lock") == 0;
    if (argc != 3 && !lock) {
        std::fprintf(stderr, "usage: log_viewer_tool [--lock] <stop-file> <file>\n");
        return 2;
    }
    const char* stop = argv[argc - 2];
    const char* file = argv[argc - 1];
    HANDLE h = lock ? CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)
                    : CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot hold %s: error %lu\n", file, GetLastError());
        return 1;
    }
    OVERLAPPED first{};
    if (lock && !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
        std::fprintf(stderr, "cannot lock %s: error %lu\n", file, GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (int waited = 0; waited < 1200; ++waited) {
        if (GetFileAttributesA(stop) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    CloseHandle(h);
    return 0;
}
