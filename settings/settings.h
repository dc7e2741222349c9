// The program-wide settings: one consistent set of values that the main thread
// replaces whole and any thread reads through an immutable snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vellamont {

// Capacities of the text settings; a longer value is cut when stored.
inline constexpr size_t kTextCapacity = 40;
inline constexpr size_t kBackupDirCapacity = 250;

// Every Settings object wipes its passwords when it goes or is overwritten,
// so neither a copy nor a replaced set leaves a password in freed memory.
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
    std::string BackupDir;      // default: DefaultBackupDir() (settings_store.h)
    bool AutoBackup = false;

    Settings() = default;
    // A moved-from set keeps the bytes the move left in its short-string
    // buffers until its destructor wipes them.
    Settings(const Settings&) = default;
    Settings(Settings&&) = default;
    // Both wipe this set's passwords before they take the other's values.
    Settings& operator=(const Settings& other);
    Settings& operator=(Settings&& other);
    ~Settings();

    bool operator==(const Settings& other) const;
    bool operator!=(const Settings& other) const { return !(*this == other); }
};

// One immutable set of the current settings, shared by whoever reads it; the
// last holder's release wipes its passwords.
using SettingsSnapshot = std::shared_ptr<const Settings>;

// The defaults, with BackupDir set to the default backup folder given.
Settings DefaultSettings(const std::string& backupDir);

// The text cut to `capacity` bytes, the way every text setting is stored. The
// bytes cut off are wiped first: the text may be a password.
std::string CutText(std::string text, size_t capacity);

// Cuts every text to its capacity.
void CutToCapacity(Settings& settings);

// The current settings. Any thread; never sees a half-replaced set, and a
// later PutSettings does not change a snapshot already handed out.
SettingsSnapshot CurrentSettings();

// Replaces the current settings (cut to capacity). Main thread only.
void PutSettings(Settings settings);

// The one account name that is offered backups; empty and unmatched when the
// installation configures none.
bool IsBackupOperator(const std::string& userName);
void SetBackupOperator(const std::string& name, bool configured);

// Whether the automatic backup runs: the box is ticked and the account is the
// operator's.
bool AutomaticBackupOn(const Settings& settings);

// How the backup enciphers its archives, chosen by the installation: the
// traditional PKWARE encryption, WinZip's AES-256, or a value the program
// does not know (then no backup is made rather than a weaker one).
enum class BackupEncryption { ZipCrypto, Aes256, Unknown };
// "" and "ZipCrypto" are ZipCrypto, "AES256" is Aes256, in any letter case.
BackupEncryption ParseBackupEncryption(const std::string& value);
// Set once at start, before any worker runs.
void SetBackupEncryption(BackupEncryption encryption);
BackupEncryption CurrentBackupEncryption();

}  // namespace vellamont
