// Test helper DLL (Windows only): a window-procedure hook that the
// window_message_tool installs on the thread of an open popup menu. Menus
// belong to the process that made them, so their items can only be read from
// inside it: on the query message the hook reads the menu's items and writes
// them, one line each ("id<TAB>enabled<TAB>text", text in UTF-8, separators
// with id 0 and text "-"), into the shared memory the tool created.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT kGetMenuHandle = 0x01E1;  // MN_GETHMENU
constexpr size_t kReportSize = 4096;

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
