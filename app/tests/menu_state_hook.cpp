// Test helper DLL (Windows only): window-procedure hooks that the
// window_message_tool installs on a thread of the program, to read what only
// the program's own process can see.
// MenuStateHook, on the thread of an open popup menu: menus belong to the
// process that made them, so on the query message the hook reads the menu's
// items and writes them, one line each ("id<TAB>enabled<TAB>text", text in
// UTF-8, separators with id 0 and text "-"), into the shared memory the tool
// created.
// BalloonWatchHook, on the main window's thread: on the watch message it
// takes the program's import of Shell_NotifyIconW and from then on writes
// every balloon the program asks for (a call with NIF_INFO), one line each
// ("sign<TAB>title<TAB>text", UTF-8, line breaks as \r and \n, sign 1 for
// information and 3 for an error), into shared memory of its own that the
// tool's "balloons" command reads; the DLL then stays loaded for good. With
// wParam 1 the program's end is also made three seconds slower. The same
// watch takes the program's imports of RegisterEventSourceW and ReportEventW
// and writes every event it reports to the Application log, one line each
// ("source<TAB>type<TAB>id<TAB>text", UTF-8, type 4 information, 2 warning,
// 1 error; the source is the name the handle was registered under), into
// shared memory the tool's "events" command reads.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT kGetMenuHandle = 0x01E1;  // MN_GETHMENU
constexpr size_t kReportSize = 4096;
constexpr size_t kBalloonReportSize = 65536;

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::string DescribeMenu(HMENU menu) {
    std::string report;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        item.dwTypeData = text;
        item.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) {
            report += "?\t?\t?\n";
            continue;
        }
        if (item.fType & MFT_SEPARATOR) {
            report += "0\t0\t-\n";
            continue;
        }
        const bool enabled = (item.fState & (MFS_DISABLED | MFS_GRAYED)) == 0;
        char head[32];
        std::snprintf(head, sizeof head, "%u\t%d\t", item.wID, enabled ? 1 : 0);
        report += head + Utf8(text) + "\n";
    }
    return report;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MenuStateHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        static const UINT query = RegisterWindowMessageW(L"VellamontMenuStateQuery");
        if (call->message == query) {
            HANDLE shared = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"VellamontMenuStateReport");
            if (shared != nullptr) {
                if (void* view = MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, kReportSize)) {
                    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(call->hwnd, kGetMenuHandle, 0, 0));
                    const std::string report = menu != nullptr ? DescribeMenu(menu) : std::string("no menu\n");
                    const size_t n = report.size() < kReportSize - 1 ? report.size() : kReportSize - 1;
                    std::memcpy(view, report.data(), n);
                    static_cast<char*>(view)[n] = '\0';
                    UnmapViewOfFile(view);
                }
                CloseHandle(shared);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
NotifyIcon gRealNotifyIcon = nullptr;
HANDLE gBalloonShared = nullptr;  // kept open while the process lives
char* gBalloonReport = nullptr;

std::string Escaped(const wchar_t* text) {
    std::string out;
    for (char c : Utf8(text)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

BOOL WINAPI RecordingNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
    if (data != nullptr && (data->uFlags & NIF_INFO) && gBalloonReport != nullptr) {
        char sign[16];
        std::snprintf(sign, sizeof sign, "%lu\t", static_cast<unsigned long>(data->dwInfoFlags & 0xF));
        const std::string line = sign + Escaped(data->szInfoTitle) + "\t" + Escaped(data->szInfo) + "\n";
        const size_t used = std::strlen(gBalloonReport);
        if (used + line.size() < kBalloonReportSize) std::memcpy(gBalloonReport + used, line.c_str(), line.size() + 1);
    }
    return gRealNotifyIcon(message, data);
}

// Points the program's import of `name` from `dll` at `replacement`; the
// function it pointed to, or null when the program does not import it.
void* TakeImport(const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
         ++module) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD old = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return nullptr;
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return original;
        }
    }
    return nullptr;
}

// The program's event reports. Its handles come from RegisterEventSourceW,
// which is passed through: the name is kept to tell which source an event
// went to (the program opens one source at a time, per event).
using RegisterSourceCall = HANDLE(WINAPI*)(LPCWSTR, LPCWSTR);
using ReportEventCall = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
RegisterSourceCall gRealRegisterSource = nullptr;
ReportEventCall gRealReportEvent = nullptr;
HANDLE gEventShared = nullptr;  // kept open while the process lives
char* gEventReport = nullptr;
CRITICAL_SECTION gEventLock;  // reports come from the poll workers
std::string gSourceName;      // under gEventLock
HANDLE gSourceHandle = nullptr;

HANDLE WINAPI RecordingRegisterSource(LPCWSTR server, LPCWSTR source) {
    const HANDLE handle = gRealRegisterSource(server, source);
    EnterCriticalSection(&gEventLock);
    gSourceName = source != nullptr ? Utf8(source) : std::string();
    gSourceHandle = handle;
    LeaveCriticalSection(&gEventLock);
    return handle;
}

BOOL WINAPI RecordingReportEvent(HANDLE log, WORD type, WORD category, DWORD id, PSID user, WORD count, DWORD size,
                                 LPCWSTR* strings, LPVOID data) {
    EnterCriticalSection(&gEventLock);
    std::string line = (log == gSourceHandle ? gSourceName : std::string("?")) + "\t";
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "%u\t%lu\t", static_cast<unsigned>(type), static_cast<unsigned long>(id));
    line += numbers;
    for (WORD i = 0; strings != nullptr && i < count; ++i) line += (i ? "\t" : "") + Escaped(strings[i]);
    line += "\n";
    const size_t used = std::strlen(gEventReport);
    if (used + line.size() < kBalloonReportSize) std::memcpy(gEventReport + used, line.c_str(), line.size() + 1);
    LeaveCriticalSection(&gEventLock);
    return gRealReportEvent(log, type, category, id, user, count, size, strings, data);
}

// A program whose end takes a while after its window has gone, as a slow
// system's does: its TerminateProcess waits three seconds first.
using Terminate = BOOL(WINAPI*)(HANDLE, UINT);
Terminate gRealTerminate = nullptr;

BOOL WINAPI SlowTerminateProcess(HANDLE process, UINT code) {
    Sleep(3000);
    return gRealTerminate(process, code);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK BalloonWatchHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        static const UINT watch = RegisterWindowMessageW(L"VellamontBalloonWatch");
        if (call->message == watch && gBalloonReport == nullptr) {
            // Pinned: the program's import points into this DLL from now on.
            HMODULE self = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(&BalloonWatchHook), &self);
            gBalloonShared = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBalloonReportSize,
                                                L"VellamontBalloonReport");
            if (gBalloonShared != nullptr) {
                gBalloonReport = static_cast<char*>(MapViewOfFile(gBalloonShared, FILE_MAP_WRITE, 0, 0, 0));
                if (gBalloonReport != nullptr) {
                    gBalloonReport[0] = '\0';
                    gRealNotifyIcon = reinterpret_cast<NotifyIcon>(
                        TakeImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&RecordingNotifyIcon)));
                    if (gRealNotifyIcon == nullptr) std::strcpy(gBalloonReport, "no import\n");
                    gEventShared = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                      kBalloonReportSize, L"VellamontEventReport");
                    if (gEventShared != nullptr)
                        gEventReport = static_cast<char*>(MapViewOfFile(gEventShared, FILE_MAP_WRITE, 0, 0, 0));
                    if (gEventReport != nullptr) {
                        gEventReport[0] = '\0';
                        InitializeCriticalSection(&gEventLock);
                        // Both or neither: a report is recorded only with its source's name.
                        gRealRegisterSource = reinterpret_cast<RegisterSourceCall>(TakeImport(
                            "advapi32.dll", "RegisterEventSourceW", reinterpret_cast<void*>(&RecordingRegisterSource)));
                        if (gRealRegisterSource != nullptr)
                            gRealReportEvent = reinterpret_cast<ReportEventCall>(TakeImport(
                                "advapi32.dll", "ReportEventW", reinterpret_cast<void*>(&RecordingReportEvent)));
                        if (gRealReportEvent == nullptr) std::strcpy(gEventReport, "no import\n");
                    }
                    if (call->wParam == 1)
                        gRealTerminate = reinterpret_cast<Terminate>(TakeImport(
                            "kernel32.dll", "TerminateProcess", reinterpret_cast<void*>(&SlowTerminateProcess)));
                }
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
