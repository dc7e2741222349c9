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

// A snapshot's passwords are wiped when the last holder lets it go, so a
// replaced set leaves neither password in freed memory.
struct WipingDelete {
    void operator()(const Settings* settings) const {
        auto* owned = const_cast<Settings*>(settings);
        SecureWipe(owned->Password);
        SecureWipe(owned->ProxyPassword);
        delete owned;
    }
};

std::shared_ptr<const Settings> MakeSnapshot(Settings settings) {
    std::shared_ptr<const Settings> snapshot(new Settings(std::move(settings)), WipingDelete());
    // What the move left behind in the short-string buffers of the argument.
    SecureWipe(settings.Password);
    SecureWipe(settings.ProxyPassword);
    return snapshot;
}

std::shared_ptr<const Settings>& CurrentSlot() {
    static std::shared_ptr<const Settings> current = MakeSnapshot(DefaultSettings(""));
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
    std::shared_ptr<const Settings> replacement = MakeSnapshot(std::move(settings));
    SecureWipe(settings.Password);
    SecureWipe(settings.ProxyPassword);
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

}  // namespace vellamont
