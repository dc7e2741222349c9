// The tray icon's popup menu: its commands, their captions and order.
#pragma once

#include <windows.h>

namespace vellamont {

// Menu command identifiers.
enum TrayMenuCommand : UINT { SetItem = 1, PocItem, WebItem, EndItem, BakItem };

// The menu with every command enabled; the caller destroys it.
HMENU BuildTrayMenu();

}  // namespace vellamont
