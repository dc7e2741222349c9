// The archives that do not count: damaged ones that kept their name, and new
// ones waiting for their read-back.
#include "backup/uncounted_archives.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/text_case.h"
#include "platform/files.h"
#include "settings/settings_store.h"

namespace vellamont {

namespace {

bool SamePath(const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) == 0; }

bool Holds(const std::vector<std::string>& paths, const std::string& path) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return SamePath(p, path); });
}

void Drop(std::vector<std::string>& paths, const std::string& path) {
    paths.erase(std::remove_if(paths.begin(), paths.end(), [&](const std::string& p) { return SamePath(p, path); }),
                paths.end());
}

std::mutex gLock;
bool gLoaded = false;
std::vector<std::string> gDamaged;   // remembered, as stored
std::vector<std::string> gAwaiting;  // new archives before their read-back
std::vector<unsigned> gRenameDelays{250, 500, 1000, 1500, 2000};

// Under the lock.
void LoadOnce() {
    if (gLoaded) return;
    gDamaged = ParseDamagedList(LoadOwnValue(kDamagedArchivesValueName));
    gLoaded = true;
}

void Store() { SaveOwnValue(kDamagedArchivesValueName, FormatDamagedList(gDamaged)); }

}  // namespace

std::string FormatDamagedList(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const std::string& path : paths)
        if (!path.empty() && path.find('\n') == std::string::npos && !Holds(kept, path)) kept.push_back(path);
    if (kept.size() > kMostRememberedDamaged) kept.erase(kept.begin(), kept.end() - kMostRememberedDamaged);
    std::string text;
    for (const std::string& path : kept) text += (text.empty() ? "" : "\n") + path;
    return text;
}

std::vector<std::string> ParseDamagedList(const std::string& text) {
    std::vector<std::string> paths;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && !Holds(paths, line)) paths.push_back(line);
        from = end + 1;
    }
    if (paths.size() > kMostRememberedDamaged) paths.erase(paths.begin(), paths.end() - kMostRememberedDamaged);
    return paths;
}

void RememberDamagedArchive(const std::string& path) {
    std::lock_guard<std::mutex> lock(gLock);
    LoadOnce();
    if (Holds(gDamaged, path)) return;
    gDamaged.push_back(path);
    if (gDamaged.size() > kMostRememberedDamaged) gDamaged.erase(gDamaged.begin());
    Store();
}

void ForgetDamagedArchive(const std::string& path) {
    std::lock_guard<std::mutex> lock(gLock);
    LoadOnce();
    if (!Holds(gDamaged, path)) return;
    Drop(gDamaged, path);
    Store();
}

std::vector<std::string> RememberedDamagedArchives() {
    std::lock_guard<std::mutex> lock(gLock);
    LoadOnce();
    return gDamaged;
}

void ReloadRememberedDamaged() {
    std::lock_guard<std::mutex> lock(gLock);
    gLoaded = false;
    gDamaged.clear();
}

void MarkAwaitingReadBack(const std::string& path) {
    std::lock_guard<std::mutex> lock(gLock);
    gAwaiting.push_back(path);
}

void EndAwaitingReadBack(const std::string& path) {
    std::lock_guard<std::mutex> lock(gLock);
    // One mark goes: the same path marked twice waits for two read-backs.
    for (auto it = gAwaiting.begin(); it != gAwaiting.end(); ++it) {
        if (SamePath(*it, path)) {
            gAwaiting.erase(it);
            return;
        }
    }
}

bool IsUncountedArchive(const std::string& folder, const std::string& name) {
    const std::string path = folder + kPathDelimiter + name;
    std::lock_guard<std::mutex> lock(gLock);
    LoadOnce();
    return Holds(gAwaiting, path) || Holds(gDamaged, path);
}

std::string DamagedName(const std::string& path) {
    std::string damaged = path + ".damaged";
    for (int n = 2; FileExists(damaged) && n < 100; ++n) damaged = path + ".damaged." + std::to_string(n);
    return damaged;
}

std::string RenameDamaged(const std::string& path, const std::vector<unsigned>& delays,
                          const std::function<void(unsigned)>& sleep, std::string& reason) {
    for (size_t attempt = 0;; ++attempt) {
        const std::string damaged = DamagedName(path);
        if (RenameNoReplace(path, damaged)) return damaged;
        // The system's reason, before another file call replaces it.
        reason = LastSystemErrorText();
        if (!FileExists(path) || attempt == delays.size()) return std::string();
        sleep(delays[attempt]);
    }
}

std::vector<unsigned> DamagedRenameDelays() {
    std::lock_guard<std::mutex> lock(gLock);
    return gRenameDelays;
}

void SetDamagedRenameDelays(std::vector<unsigned> delays) {
    std::lock_guard<std::mutex> lock(gLock);
    gRenameDelays = std::move(delays);
}

DamagedRetryOutcome RetryRememberedDamaged() {
    DamagedRetryOutcome outcome;
    for (const std::string& path : RememberedDamagedArchives()) {
        if (!FileExists(path)) {
            outcome.gone.push_back(path);
            ForgetDamagedArchive(path);
            continue;
        }
        std::string reason;
        const std::string renamed = RenameDamaged(path, {}, [](unsigned) {}, reason);
        if (renamed.empty()) {
            outcome.stillHeld.push_back(path);
            continue;
        }
        outcome.renamed.emplace_back(path, renamed);
        ForgetDamagedArchive(path);
    }
    return outcome;
}

}  // namespace vellamont
