// Test helper (Windows only): prints, for every running process of the given
// executable name, its process id, handle count and thread count, as the
// system reports them ("pid handles threads", handles -1 when the system
// cannot tell). The soak test reads it from the same wine server.
// Usage: handle_count_tool Vellamont.exe
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: handle_count_tool <exe-name>\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, argv[1]) != 0) continue;
        long handles = -1;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (process != nullptr) {
            DWORD count = 0;
            if (GetProcessHandleCount(process, &count)) handles = static_cast<long>(count);
            CloseHandle(process);
        }
        std::printf("%lu %ld %lu\n", entry.th32ProcessID, handles, entry.cntThreads);
        ++found;
    }
    CloseHandle(snapshot);
    return found > 0 ? 0 : 3;
}
