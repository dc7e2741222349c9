// The current settings, held as one immutable set that is swapped whole under
// a lock, so a worker reading them never sees a value half replaced.
#include "settings/settings.h"

#include <memory>
#include <mutex>
#include <utility>

#include "build_config.h"
#include "common/secure_wipe.h"
#include "common/text_case.h"

namespace vellamont {

namespace {

std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

// Calls f(thisField, otherField) for every field, in declaration order:
// the one list the comparison and the assignments share.
template <class A, class B, class F>
void ForEachField(A& a, B& b, F f) {
    f(a.ProxyOn, b.ProxyOn);
    f(a.UserName, b.UserName);
    f(a.Password, b.Password);
    f(a.ProxyHost, b.ProxyHost);
    f(a.ProxyPort, b.ProxyPort);
    f(a.ProxyUser, b.ProxyUser);
    f(a.ProxyPassword, b.ProxyPassword);
    f(a.PeriodIndex, b.PeriodIndex);
    f(a.AutoStart, b.AutoStart);
    f(a.ShowTexts, b.ShowTexts);
    f(a.ServiceUrl, b.ServiceUrl);
    f(a.BackupDir, b.BackupDir);
    f(a.AutoBackup, b.AutoBackup);
}

void WipePasswords(Settings& settings) {
    SecureWipe(settings.Password);
    SecureWipe(settings.ProxyPassword);
}

// The snapshot owns its set; the set's destructor wipes the passwords when
// the last holder lets it go.
SettingsSnapshot MakeSnapshot(Settings settings) { return SettingsSnapshot(new Settings(std::move(settings))); }

SettingsSnapshot& CurrentSlot() {
    static SettingsSnapshot current = MakeSnapshot(DefaultSettings(""));
    return current;
}

struct OperatorName {
    std::string name;
    bool configured = false;
};

OperatorName& Operator() {
    static OperatorName op;
    return op;
}

BackupEncryption& Encryption() {
    static BackupEncryption encryption = BackupEncryption::ZipCrypto;
    return encryption;
}

}  // namespace

Settings& Settings::operator=(const Settings& other) {
    if (this == &other) return *this;
    WipePasswords(*this);
    ForEachField(*this, other, [](auto& mine, const auto& theirs) { mine = theirs; });
    return *this;
}

Settings& Settings::operator=(Settings&& other) {
    if (this == &other) return *this;
    WipePasswords(*this);
    ForEachField(*this, other, [](auto& mine, auto& theirs) { mine = std::move(theirs); });
    return *this;
}

Settings::~Settings() { WipePasswords(*this); }

bool Settings::operator==(const Settings& other) const {
    bool same = true;
    ForEachField(*this, other, [&same](const auto& mine, const auto& theirs) { same = same && mine == theirs; });
    return same;
}

std::string CutText(std::string text, size_t capacity) {
    if (text.size() > capacity) {
        SecureWipe(&text[capacity], text.size() - capacity);
        text.resize(capacity);
    }
    return text;
}

Settings DefaultSettings(const std::string& backupDir) {
    Settings s;
    s.ServiceUrl = kDefaultServiceUrl;
    s.BackupDir = backupDir;
    CutToCapacity(s);
    return s;
}

void CutToCapacity(Settings& s) {
    for (std::string* text : {&s.UserName, &s.Password, &s.ProxyHost, &s.ProxyPort, &s.ProxyUser,
                              &s.ProxyPassword, &s.ServiceUrl})
        *text = CutText(std::move(*text), kTextCapacity);
    s.BackupDir = CutText(std::move(s.BackupDir), kBackupDirCapacity);
}

SettingsSnapshot CurrentSettings() {
    std::lock_guard<std::mutex> guard(SettingsLock());
    return CurrentSlot();
}

void PutSettings(Settings settings) {
    CutToCapacity(settings);
    SettingsSnapshot replacement = MakeSnapshot(std::move(settings));
    std::lock_guard<std::mutex> guard(SettingsLock());
    CurrentSlot().swap(replacement);
    // The replaced set goes when the last worker holding it is done with it.
}

// Set once at start, before any worker runs; read-only afterwards.
void SetBackupOperator(const std::string& name, bool configured) {
    Operator().name = name;
    Operator().configured = configured;
}

bool IsBackupOperator(const std::string& userName) {
    return Operator().configured && userName == Operator().name;
}

bool AutomaticBackupOn(const Settings& settings) { return settings.AutoBackup && IsBackupOperator(settings.UserName); }

BackupEncryption ParseBackupEncryption(const std::string& value) {
    if (value.empty() || CompareIgnoringCase(value, "ZipCrypto") == 0) return BackupEncryption::ZipCrypto;
    if (CompareIgnoringCase(value, "AES256") == 0) return BackupEncryption::Aes256;
    return BackupEncryption::Unknown;
}

void SetBackupEncryption(BackupEncryption encryption) { Encryption() = encryption; }

BackupEncryption CurrentBackupEncryption() { return Encryption(); }

}  // namespace vellamont
