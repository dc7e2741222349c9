// The tray icon's popup menu.
#include "app/tray_menu_win32.h"

#include "platform/win32/wide_text.h"
#include "resources/texts.h"

namespace vellamont {

HMENU BuildTrayMenu() {
    HMENU menu = CreatePopupMenu();
    auto item = [menu](UINT id, const char* caption) {
        AppendMenuW(menu, MF_STRING, id, Cp1250ToWide(caption).c_str());
    };
    item(SetItem, kTxtMenuSettings);
    item(PocItem, kTxtMenuQuery);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(WebItem, kTxtMenuOpen);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(EndItem, kTxtMenuExit);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(BakItem, kTxtMenuBackup);
    return menu;
}

}  // namespace vellamont
