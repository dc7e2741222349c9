// Test helper (Windows only): messages to the program's windows as Windows
// itself would send them, and the state of an open popup menu.
//   window_message_tool post <window-class> <message> [wParam]
//       posts to the first top-level window of that class; <message> is a
//       number or the name of a registered message.
//   window_message_tool broadcast <registered-message-name>
//       posts to every top-level window (as the shell does with TaskbarCreated).
//   window_message_tool forget-icon <window-class> <icon-id>
//       removes that window's notification icon from the tray behind its
//       back, as a restarted taskbar has lost it.
//   window_message_tool menu <menu_state_hook.dll>
//       prints the items of the open popup menu, one line each:
//       "id<TAB>enabled<TAB>text" (see menu_state_hook.cpp).
// Exit status 0 = done, 1 = no such window or the query failed, 2 = usage.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kReportSize = 4096;

std::wstring Wide(const char* text) {
    std::wstring out;
    for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

UINT MessageNumber(const char* name) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(name, &end, 0);
    if (end != name && *end == '\0') return static_cast<UINT>(number);
    return RegisterWindowMessageW(Wide(name).c_str());
}

int Post(const char* windowClass, const char* message, const char* wParam) {
    HWND window = FindWindowW(Wide(windowClass).c_str(), nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "no window of class %s\n", windowClass);
        return 1;
    }
    const WPARAM w = wParam ? static_cast<WPARAM>(std::strtoul(wParam, nullptr, 0)) : 0;
    return PostMessageW(window, MessageNumber(message), w, 0) ? 0 : 1;
}

int Broadcast(const char* message) {
    return PostMessageW(HWND_BROADCAST, MessageNumber(message), 0, 0) ? 0 : 1;
}

int ForgetIcon(const char* windowClass, const char* id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = FindWindowW(Wide(windowClass).c_str(), nullptr);
    data.uID = static_cast<UINT>(std::strtoul(id, nullptr, 0));
    if (data.hWnd == nullptr) {
        std::fprintf(stderr, "no window of class %s\n", windowClass);
        return 1;
    }
    return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
}

int Menu(const char* hookDll) {
    HWND menuWindow = nullptr;
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"#32768", nullptr)) != nullptr;)
        if (IsWindowVisible(w)) menuWindow = w;
    if (menuWindow == nullptr) {
        std::fprintf(stderr, "no open popup menu\n");
        return 1;
    }
    HMODULE dll = LoadLibraryW(Wide(hookDll).c_str());
    auto proc = dll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll, "MenuStateHook"))) : nullptr;
    if (proc == nullptr) {
        std::fprintf(stderr, "cannot load the hook from %s\n", hookDll);
        return 1;
    }
    HANDLE shared = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kReportSize,
                                       L"VellamontMenuStateReport");
    char* view = shared ? static_cast<char*>(MapViewOfFile(shared, FILE_MAP_READ, 0, 0, kReportSize)) : nullptr;
    if (view == nullptr) return 1;
    const DWORD thread = GetWindowThreadProcessId(menuWindow, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, proc, dll, thread);
    if (hook == nullptr) {
        std::fprintf(stderr, "cannot hook the menu's thread (%lu)\n", GetLastError());
        return 1;
    }
    DWORD_PTR ignored = 0;
    const UINT query = RegisterWindowMessageW(L"VellamontMenuStateQuery");
    const bool answered = SendMessageTimeoutW(menuWindow, query, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    UnhookWindowsHookEx(hook);
    if (!answered || view[0] == '\0') {
        std::fprintf(stderr, "the menu's thread did not answer\n");
        return 1;
    }
    std::fputs(view, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "post") return Post(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc == 3 && std::string(argv[1]) == "broadcast") return Broadcast(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "forget-icon") return ForgetIcon(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "menu") return Menu(argv[2]);
    std::fprintf(stderr,
                 "usage: window_message_tool post <class> <message> [wParam] | broadcast <name> |"
                 " forget-icon <class> <id> | menu <hook.dll>\n");
    return 2;
}
