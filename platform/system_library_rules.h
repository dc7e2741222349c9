// How a system DLL is loaded on each Windows: from the system folder only,
// never by a bare name that would search the program's own folder (which may
// be the backup folder, or a folder others can write) before the system's.
// Plain values in and out, so the rule is tested on every build.
#pragma once

#include <string>

namespace vellamont {

enum class SystemLibrarySearch {
    // LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32: Windows 8 and later,
    // and Vista and 7 with the update that brought AddDllDirectory.
    SystemFolderFlag,
    // LoadLibraryExW of the full path under GetSystemDirectoryW: XP, and
    // Vista and 7 without that update, which reject the flag.
    FullPath,
};

// Microsoft documents the presence of AddDllDirectory in kernel32 as the
// sign that the LOAD_LIBRARY_SEARCH_* flags are understood.
SystemLibrarySearch SystemLibrarySearchFor(bool kernelHasAddDllDirectory);

// The full path of `module` in `systemFolder` (as GetSystemDirectoryW gives
// it, with or without a trailing backslash); empty when either is empty or
// `module` is not a plain file name.
std::wstring SystemLibraryPath(const std::wstring& systemFolder, const std::wstring& module);

}  // namespace vellamont
