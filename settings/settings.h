// The program-wide settings: one consistent set of values that the main thread
// replaces whole and any thread may copy.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// Capacities of the text settings; a longer value is cut when stored.
inline constexpr size_t kTextCapacity = 40;
inline constexpr size_t kBackupDirCapacity = 250;

struct Settings {
    bool ProxyOn = false;
    std::string UserName;       // Windows-1250 bytes, like every text here
    std::string Password;
    std::string ProxyHost;
    std::string ProxyPort;      // kept as typed; converted when used
    std::string ProxyUser;
    std::string ProxyPassword;
    int32_t PeriodIndex = 0;    // 0, 1, 2; any other value keeps the poll interval
    bool AutoStart = false;
    bool ShowTexts = false;
    std::string ServiceUrl;     // default: the build's service address
    std::string BackupDir;      // default: the executable's folder
    bool AutoBackup = false;
};

// The defaults, with BackupDir set to exeDir.
Settings DefaultSettings(const std::string& exeDir);

// The text cut to `capacity` bytes, the way every text setting is stored. The
// bytes cut off are wiped first: the text may be a password.
std::string CutText(std::string text, size_t capacity);

// Cuts every text to its capacity.
void CutToCapacity(Settings& settings);

// A copy of the current settings. Any thread; never sees a half-replaced set.
Settings GetSettings();

// Replaces the current settings (cut to capacity). Main thread only.
void PutSettings(Settings settings);

// The one account name that is offered backups; empty and unmatched when the
// installation configures none.
bool IsBackupOperator(const std::string& userName);
void SetBackupOperator(const std::string& name, bool configured);

}  // namespace vellamont
