// Loading system DLLs from the system folder.
#include <windows.h>

#include <string>

#include "platform/system_library_rules.h"
#include "platform/win32/system_function.h"

namespace vellamont {

namespace {

// Not in every SDK's headers of the oldest systems.
constexpr DWORD kLoadLibrarySearchSystem32 = 0x00000800;

bool KernelHasAddDllDirectory() {
    // kernel32 is in every process, so this is no load.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* module) {
    if (HMODULE loaded = GetModuleHandleW(module)) return loaded;
    static const SystemLibrarySearch search = SystemLibrarySearchFor(KernelHasAddDllDirectory());
    if (search == SystemLibrarySearch::SystemFolderFlag)
        return LoadLibraryExW(module, nullptr, kLoadLibrarySearchSystem32);
    const std::wstring path = SystemLibraryPath(SystemFolder(), module);
    return path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, 0);
}

}  // namespace vellamont
