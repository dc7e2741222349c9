// The shell's folder browser with a preselected folder, placed at a given
// point of the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vellamont {

// The window that owns the browser: the program's hidden main window, not
// the dialog that asks (set by the backup dialog from its own owner).
void SetFolderPickerOwner(HWND owner);
HWND FolderPickerOwner();

// Shows the browser titled `title` with `folder` (Windows-1250, cut to 250
// characters) preselected and its top-left corner at screen point (x, y).
// True when a file-system folder was chosen: `folder` is then its path.
// False when cancelled or when the shell's allocator is unavailable: `folder`
// is then empty. Every visible enabled top-level window of this thread is
// disabled while the browser is shown and enabled again afterwards.
bool BrowseForFolder(const std::string& title, std::string& folder, int32_t x, int32_t y);

// The browser's callback: on BFFM_INITIALIZED selects the folder `data`
// points to (a UTF-16 path) and moves the browser to the requested point.
// Always 0.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM parameter, LPARAM data);

}  // namespace vellamont
