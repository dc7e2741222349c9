// Functions of system DLLs that older Windows versions lack, found at run
// time so that the program still starts there.
#pragma once

#include <windows.h>

namespace vellamont {

// The function `name` of the system DLL `module` (loaded if it is not yet,
// and kept for the run), or nullptr where this Windows has neither.
template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
    HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr) loaded = LoadLibraryW(module);
    if (loaded == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

}  // namespace vellamont
