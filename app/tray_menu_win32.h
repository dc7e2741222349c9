// The tray icon's popup menu: its commands, their captions and order.
#pragma once

#include <windows.h>

namespace vellamont {

// Menu command identifiers.
enum TrayMenuCommand : UINT { SetItem = 1, PocItem, WebItem, EndItem, BakItem, ArcItem };

// The menu with every command enabled; the caller destroys it.
HMENU BuildTrayMenu();

// The archives window's entry "Zálohy…" right below "Záloha" while offered
// (the backup operator's menu); no trace of it otherwise.
void OfferArchivesItem(HMENU menu, bool offered);

}  // namespace vellamont
