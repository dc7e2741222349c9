// Test helper for the installer tests: prints the current user's settings as
// the program loads them (enciphered values deciphered), one name=value a
// line, so that a test can tell whether an install, upgrade or uninstall
// changed them; the stored bytes change at every save (fresh salt).
#include <cstdio>

#include "settings/settings.h"
#include "settings/settings_store.h"

int main() {
    using namespace vellamont;
    SetExeDir("?");  // marks a backup folder that was never stored
    LoadSettings();
    const Settings s = *CurrentSettings();
    std::printf("usr=%s\npwd=%s\nurl=%s\nbak=%s\nper=%d\nrun=%d\nzob=%d\n", s.UserName.c_str(), s.Password.c_str(),
                s.ServiceUrl.c_str(), s.BackupDir.c_str(), s.PeriodIndex, s.AutoStart ? 1 : 0, s.ShowTexts ? 1 : 0);
    return 0;
}
