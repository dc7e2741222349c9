// BrowseForFolder: SHBrowseForFolderW with the initial selection and window
// position set from its callback; texts converted at code page 1250.
#include "backup/folder_picker_win32.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/win32/wide_text.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// Where the browser's top-left corner goes; written by BrowseForFolder just
// before the browser opens, read by BrowseCallback on the same thread.
int32_t gPickerX = 0;
int32_t gPickerY = 0;
HWND gPickerOwner = nullptr;

// The initial-selection text holds 250 characters and its terminating NUL.
constexpr size_t kSelectionCapacity = kBackupDirCapacity;

BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM data) {
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

// Windows the browser leaves unusable while it is open; the modal dialog
// asking for the folder is among them.
class DisabledThreadWindows {
public:
    DisabledThreadWindows() {
        EnumThreadWindows(GetCurrentThreadId(), &CollectEnabledWindow, reinterpret_cast<LPARAM>(&windows_));
        for (HWND window : windows_) EnableWindow(window, FALSE);
    }
    ~DisabledThreadWindows() {
        for (HWND window : windows_)
            if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    DisabledThreadWindows(const DisabledThreadWindows&) = delete;
    DisabledThreadWindows& operator=(const DisabledThreadWindows&) = delete;

private:
    std::vector<HWND> windows_;
};

// The shell browser needs COM in a single-threaded apartment on this thread;
// a thread already initialised otherwise is left as it is.
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialised_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

}  // namespace

void SetFolderPickerOwner(HWND owner) { gPickerOwner = owner; }

HWND FolderPickerOwner() { return gPickerOwner; }

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM /*parameter*/, LPARAM data) {
    if (message == BFFM_INITIALIZED && data != 0) {
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
        SetWindowPos(window, HWND_TOP, gPickerX, gPickerY, 0, 0, SWP_NOSIZE);
    }
    return 0;
}

bool BrowseForFolder(const std::string& title, std::string& folder, int32_t x, int32_t y) {
    gPickerX = x;
    gPickerY = y;
    bool chosen = false;

    wchar_t selection[kSelectionCapacity + 1] = {};
    const std::wstring wideFolder = Cp1250ToWide(folder.substr(0, kSelectionCapacity));
    std::wmemcpy(selection, wideFolder.c_str(), std::min(wideFolder.size(), kSelectionCapacity));
    folder.clear();

    ComApartment apartment;
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;

    // The browser writes the chosen item's display name here; MAX_PATH
    // characters of UTF-16 for the W form.
    auto* displayName = static_cast<wchar_t*>(allocator->Alloc(MAX_PATH * sizeof(wchar_t)));
    if (displayName != nullptr) {
        displayName[0] = L'\0';
        const std::wstring wideTitle = Cp1250ToWide(title);
        BROWSEINFOW info{};
        info.hwndOwner = gPickerOwner;
        info.pidlRoot = nullptr;
        info.pszDisplayName = displayName;
        info.lpszTitle = wideTitle.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS;
        info.lpfn = &BrowseCallback;
        info.lParam = reinterpret_cast<LPARAM>(selection);
        info.iImage = 0;

        PIDLIST_ABSOLUTE list = nullptr;
        {
            DisabledThreadWindows disabled;
            list = SHBrowseForFolderW(&info);
        }
        if (list != nullptr) {
            // An item without a file-system path (which the file-system-only
            // flag normally keeps from being confirmed) counts as no choice,
            // rather than handing its display name back as a path.
            if (SHGetPathFromIDListW(list, displayName)) {
                chosen = true;
                folder = WideToCp1250(displayName);
            }
            allocator->Free(list);
        }
        allocator->Free(displayName);
    }
    allocator->Release();
    return chosen;
}

}  // namespace vellamont
