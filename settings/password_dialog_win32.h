// The password dialog TPasForm, which asks for the account password before
// the reminder texts may be shown.
#pragma once

#include <windows.h>

#include <string>

namespace vellamont {

// Shows TPasForm modally, centred on `owner`, and returns the text of its
// password edit whichever way the dialog was closed.
std::string ShowPasswordDialog(HWND owner);

}  // namespace vellamont
