// The tray icon's popup menu: its commands, their captions and order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vellamont {

// Menu command identifiers; the last two are the operator's information
// lines, which run no command.
enum TrayMenuCommand : UINT { SetItem = 1, PocItem, WebItem, EndItem, BakItem, BakStateItem, BakNextItem };

// The menu with every command enabled; the caller destroys it.
HMENU BuildTrayMenu();

// Puts up to two disabled information lines (Windows-1250) just above
// "Záloha", in place of the ones shown before; none leaves the menu as it was
// built.
void SetBackupStateLines(HMENU menu, const std::vector<std::string>& lines);

}  // namespace vellamont
