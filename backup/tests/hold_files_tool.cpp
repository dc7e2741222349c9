// Test helper (Windows only): holds files open as another program locking a
// backup archive would, until a stop file appears or two minutes pass.
// Prints "held N" once every file is open.
// Usage: hold_files_tool <stop-file> <file>...
//        hold_files_tool --new-archive <folder> <stop-file>
// The first form opens the files with no sharing. The second waits (up to a
// minute) for a backup archive ("??????_??????.zip") that was not in the
// folder when it started, and holds it for reading while letting others read
// and write it, but not delete or rename it, as a virus scanner or a viewer
// might; it prints "held <name>".
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> Archives(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\??????_??????.zip").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name.size() == 17) names.insert(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

void WaitForStop(const char* stopFile) {
    for (int waited = 0; waited < 1200; ++waited) {
        if (GetFileAttributesA(stopFile) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
}

int HoldNewArchive(const std::string& folder, const char* stopFile) {
    const std::set<std::string> before = Archives(folder);
    std::printf("watching %u\n", static_cast<unsigned>(before.size()));
    std::fflush(stdout);
    for (int waited = 0; waited < 60000; ++waited) {
        for (const std::string& name : Archives(folder)) {
            if (before.count(name)) continue;
            HANDLE h = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;  // renamed meanwhile, or not yet ready
            std::printf("held %s\n", name.c_str());
            std::fflush(stdout);
            WaitForStop(stopFile);
            CloseHandle(h);
            return 0;
        }
        Sleep(1);
    }
    std::fprintf(stderr, "no new archive in %s\n", folder.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--new-archive") return HoldNewArchive(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: hold_files_tool <stop-file> <file>...\n"
                             "       hold_files_tool --new-archive <folder> <stop-file>\n");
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
    WaitForStop(argv[1]);
    for (HANDLE h : held) CloseHandle(h);
    return 0;
}
