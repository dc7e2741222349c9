// System DLLs loaded from the system folder only, and their functions that
// older Windows versions lack, found at run time so that the program still
// starts there.
#pragma once

#include <windows.h>

namespace vellamont {

// The system DLL `module` (a plain file name such as L"bcrypt.dll"), loaded
// from the system folder and kept for the run; nullptr where this Windows
// has none. A module loaded already is taken as it is.
HMODULE LoadSystemLibrary(const wchar_t* module);

// The function `name` of the system DLL `module`, or nullptr where this
// Windows has neither.
template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
    const HMODULE loaded = LoadSystemLibrary(module);
    if (loaded == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

}  // namespace vellamont
