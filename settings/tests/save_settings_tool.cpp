// Saves a known set of settings and the start-with-Windows entry into the
// current user's registry, for registry_layout.sh to inspect with reg.exe.
#include "settings/settings.h"
#include "settings/settings_store.h"

int main() {
    using namespace vellamont;
    SetExeDir("C:\\Vellamont");
    Settings s = DefaultSettings(ExeDir());
    s.ProxyOn = true;
    s.UserName = "novak";
    s.Password = "heslo";
    s.ProxyHost = "proxy.example.cz";
    s.ProxyPort = "3128";
    s.ProxyUser = "prx";
    s.ProxyPassword = "prxheslo";
    s.PeriodIndex = 2;
    s.AutoStart = true;
    s.ShowTexts = true;
    // A folder of the user's: the default backup folder is not stored.
    s.BackupDir = "C:\\Zalohy";
    s.AutoBackup = true;
    PutSettings(s);
    SaveSettings();
    SetAutoStart(true);
    return 0;
}
