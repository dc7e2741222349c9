// The current settings, held as one immutable set that is swapped whole under
// a lock, so a worker copying them never sees a value half replaced.
#include "settings/settings.h"

#include <memory>
#include <mutex>
#include <utility>

#include "build_config.h"
#include "common/secure_wipe.h"

namespace vellamont {

namespace {

std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const Settings>& CurrentSlot() {
    static std::shared_ptr<const Settings> current = std::make_shared<Settings>(DefaultSettings(""));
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

}  // namespace

std::string CutText(std::string text, size_t capacity) {
    if (text.size() > capacity) {
        SecureWipe(&text[capacity], text.size() - capacity);
        text.resize(capacity);
    }
    return text;
}

Settings DefaultSettings(const std::string& exeDir) {
    Settings s;
    s.ServiceUrl = kDefaultServiceUrl;
    s.BackupDir = exeDir;
    CutToCapacity(s);
    return s;
}

void CutToCapacity(Settings& s) {
    for (std::string* text : {&s.UserName, &s.Password, &s.ProxyHost, &s.ProxyPort, &s.ProxyUser,
                              &s.ProxyPassword, &s.ServiceUrl})
        *text = CutText(std::move(*text), kTextCapacity);
    s.BackupDir = CutText(std::move(s.BackupDir), kBackupDirCapacity);
}

Settings GetSettings() {
    std::shared_ptr<const Settings> snapshot;
    {
        std::lock_guard<std::mutex> guard(SettingsLock());
        snapshot = CurrentSlot();
    }
    return *snapshot;
}

void PutSettings(Settings settings) {
    CutToCapacity(settings);
    auto replacement = std::make_shared<const Settings>(std::move(settings));
    std::lock_guard<std::mutex> guard(SettingsLock());
    CurrentSlot() = std::move(replacement);
}

// Set once at start, before any worker runs; read-only afterwards.
void SetBackupOperator(const std::string& name, bool configured) {
    Operator().name = name;
    Operator().configured = configured;
}

bool IsBackupOperator(const std::string& userName) {
    return Operator().configured && userName == Operator().name;
}

}  // namespace vellamont
