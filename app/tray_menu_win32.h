// The tray icon's popup menu: its commands, their captions and order.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vellamont {

// Menu command identifiers; BakStateItem and BakNextItem are the operator's
// information lines, which run no command.
enum TrayMenuCommand : UINT { SetItem = 1, PocItem, WebItem, EndItem, BakItem, BakStateItem, BakNextItem, ArcItem };

// The menu with every command enabled; the caller destroys it.
HMENU BuildTrayMenu();

// Puts up to two disabled information lines (Windows-1250) just above
// "Záloha", in place of the ones shown before; none leaves the menu as it was
// built.
void SetBackupStateLines(HMENU menu, const std::vector<std::string>& lines);

// The archives window's entry "Zálohy…" right below "Záloha" while offered
// (the backup operator's menu); no trace of it otherwise.
void OfferArchivesItem(HMENU menu, bool offered);

}  // namespace vellamont
