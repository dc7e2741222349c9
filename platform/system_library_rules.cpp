// The system DLL search rule of each Windows.
#include "platform/system_library_rules.h"

namespace vellamont {

SystemLibrarySearch SystemLibrarySearchFor(bool kernelHasAddDllDirectory) {
    return kernelHasAddDllDirectory ? SystemLibrarySearch::SystemFolderFlag : SystemLibrarySearch::FullPath;
}

std::wstring SystemLibraryPath(const std::wstring& systemFolder, const std::wstring& module) {
    if (systemFolder.empty() || module.empty()) return {};
    // A name with a folder in it would be loaded from there, not from the
    // system folder.
    if (module.find_first_of(L"\\/:") != std::wstring::npos || module == L"." || module == L"..") return {};
    std::wstring path = systemFolder;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + module;
}

}  // namespace vellamont
