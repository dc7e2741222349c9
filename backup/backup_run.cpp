// The backup run (one stream from the reply to the archive, rename, prune)
// and the automatic-backup countdown the poll workers step.
#include "backup/backup_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "backup/backup_retry.h"
#include "backup/zip_writer.h"
#include "common/secure_wipe.h"
#include "platform/files.h"
#include "platform/operator_log.h"
#include "platform/random.h"
#include "resources/texts.h"
#include "service/exchange_guard.h"
#include "service/exchange_outcome.h"
#include "service/http_client.h"
#include "service/settings_access.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// Poll workers may overlap, so the countdown is stepped atomically.
std::atomic<int32_t> gBackupCountdown{0};
// The retries of a failed automatic run; the lock is never held during a run.
std::mutex gRetryLock;
BackupRetrySchedule gRetries;
constexpr int64_t kSixHoursMs = 21600000;

int CompareFolded(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

ZipEntrySpec BackupEntrySpec(const std::string& archivePath, const std::string& password, DosStamp stamp) {
    ZipEntrySpec spec;
    spec.storedName = FormStoredName(kBackupEntryName, soStripDrive | soRemoveDots);
    spec.versionMadeBy = VersionMadeByForName(kBackupEntryName);
    spec.levelFlags = 0;  // the normal deflate level
    spec.password = password;
    spec.stamp = stamp;
    spec.removable = IsRemovableDrive(archivePath);
    return spec;
}

// Downloads and archives into the temporary file, renames it into place and
// prunes. Throws on any failure; the writer removes its files on the way out.
BackupReport ArchiveBackup(const Settings& settings, BackupProgress* progress) {
    const std::string& folder = settings.BackupDir;
    const LocalDateTime now = LocalNow();
    const std::string archivePath = BackupArchivePath(folder, now);
    // An empty folder is refused on every system (natively it would name the
    // file-system root), and so is a relative one.
    if (folder.empty() || !IsFullPath(archivePath)) throw ZipError("Full Path Required");
    if (!DirectoryExists(folder)) throw ZipError("Directory does not exist");

    BackupReport report;
    report.archiveName = BackupArchiveName(now);
    RemoveLeftoverTemporaries(folder);
    // A second run within the same second finds its name taken: the archive
    // there stays exactly as it is.
    if (FileExists(archivePath)) {
        report.status = BackupStatus::AlreadyThere;
        return report;
    }

    const std::string temporary = BackupTemporaryPath(archivePath);
    ZipStreamWriter archive(temporary, archivePath + ".stored.part",
                            BackupEntrySpec(archivePath, settings.Password, ToDosStamp(now)), RandomBytes);
    {
        BackupPipeline pipeline(archive, progress);
        const ServiceAccess access = AccessFromSettings(settings);
        ServiceForm form = BackupForm(access);
        FormWiper wipeForm(form);
        PostServiceForm(access, kBackupSuffix, form, pipeline);
        pipeline.Finish();
    }
    if (!RenameNoReplace(archive.CompletedPath(), archivePath)) {
        if (FileExists(archivePath)) {
            report.status = BackupStatus::AlreadyThere;
            return report;  // the writer removes its file
        }
        throw ZipError("Cannot rename \"" + archive.CompletedPath() + "\" to \"" + archivePath + "\". " +
                       LastSystemErrorText());
    }
    archive.Release();
    report.status = BackupStatus::Done;
    report.archiveSize = archive.ArchiveSize();
    PruneBackups(folder, report.archiveName);
    return report;
}

// The backup's words for the failures that carry no message of their own.
constexpr FailureTexts kBackupFailureTexts{kTxtBackupOutOfMemory, kTxtBackupUnknownFailure};

BackupReport Failure(std::string message) {
    StoreLastError(message);
    BackupReport report;
    report.status = BackupStatus::Failed;
    report.message = std::move(message);
    return report;
}

}  // namespace

std::string BackupArchiveName(const LocalDateTime& when) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d_%02d%02d%02d.zip", ((when.year % 100) + 100) % 100,
                  when.month % 100, when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    return name;
}

std::string BackupArchivePath(const std::string& backupDir, const LocalDateTime& when) {
    return backupDir + kPathDelimiter + BackupArchiveName(when);
}

std::string BackupTemporaryPath(const std::string& archivePath) { return archivePath + ".part"; }

namespace {

bool IsDigits(const std::string& text, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

bool IsBackupArchiveName(const std::string& name) {
    return name.size() == 17 && IsDigits(name, 0, 6) && name[6] == '_' && IsDigits(name, 7, 6) &&
           CompareFolded(name.substr(13), ".zip") == 0;
}

bool IsBackupTemporaryName(const std::string& name) {
    if (name.size() < 17 || !IsBackupArchiveName(name.substr(0, 17))) return false;
    const std::string tail = name.substr(17);
    return tail == ".part" || tail == ".stored.part";
}

void RemoveLeftoverTemporaries(const std::string& backupDir) {
    for (const DirectoryEntry& entry : ListDirectory(backupDir, kBackupTemporaryPattern))
        if (!(entry.attributes & kAttrDirectory) && IsBackupTemporaryName(entry.name))
            RemoveFile(backupDir + kPathDelimiter + entry.name);
}

void PruneBackups(const std::string& backupDir, const std::string& keep) {
    // The pattern also matches 8.3 short names on Windows ("notes.zipx" is
    // "NOTE~1.ZIP"): only a long name of the program's own form counts.
    std::vector<std::string> names;
    size_t count = 0;
    for (const DirectoryEntry& entry : ListDirectory(backupDir, "*.zip")) {
        if (entry.attributes & kAttrDirectory) continue;
        if (!IsBackupArchiveName(entry.name)) continue;
        ++count;
        if (CompareFolded(entry.name, keep) != 0) names.push_back(entry.name);
    }
    if (count <= static_cast<size_t>(kKeptBackups)) return;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareFolded(a, b) < 0; });
    const size_t excess = std::min(names.size(), count - kKeptBackups);
    for (size_t i = 0; i < excess; ++i) RemoveFile(backupDir + kPathDelimiter + names[i]);  // a refusal is skipped
}

BackupReport RunBackup(BackupProgress* progress) {
    BusyHolder busy;
    if (!busy.Held()) {
        BackupReport report;
        report.status = BackupStatus::NotTaken;
        return report;
    }
    try {
        // One snapshot of the settings for the whole run; its secrets are
        // wiped on every path.
        Settings settings = GetSettings();
        WipeOnExit wipeSettings(settings.Password, settings.ProxyPassword);
        return ArchiveBackup(settings, progress);
    } catch (...) {
        return Failure(FailureMessage(std::current_exception(), kBackupFailureTexts));
    }
}

AutomaticBackupOutcome AutomaticBackupStepAt(int32_t pollsPerBackup, uint64_t nowMs) {
    bool due = false;
    {
        Settings settings = GetSettings();
        WipeOnExit wipeSettings(settings.Password, settings.ProxyPassword);
        due = settings.AutoBackup && IsBackupOperator(settings.UserName);
    }
    if (!due) return AutomaticBackupOutcome{};
    bool scheduled = false;
    int32_t left = gBackupCountdown.load();
    for (;;) {
        if (left == 0) {
            scheduled = true;
            break;
        }
        if (gBackupCountdown.compare_exchange_weak(left, left - 1)) break;
    }
    int retryNumber = 0;
    if (!scheduled) {
        std::lock_guard<std::mutex> lock(gRetryLock);
        if (!gRetries.Due(nowMs)) return AutomaticBackupOutcome{};
        retryNumber = gRetries.Number();
    }

    AutomaticBackupOutcome outcome;
    outcome.retry = !scheduled;
    const auto started = std::chrono::steady_clock::now();
    outcome.report = RunBackupLogged(nullptr, scheduled ? BackupKind::Automatic : BackupKind::Retry, retryNumber);
    const uint64_t endMs =
        nowMs + static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count());
    const BackupStatus status = outcome.report.status;
    const bool good = status == BackupStatus::Done || status == BackupStatus::AlreadyThere;
    const bool failed = status == BackupStatus::Failed;
    bool mayPass = false;
    if (failed) {
        Settings settings = GetSettings();
        WipeOnExit wipeSettings(settings.Password, settings.ProxyPassword);
        mayPass = FailureMayPass(settings, outcome.report.message);
    }
    // After a scheduled run of any outcome (a failing service is not asked
    // for the whole dump at every poll), and after a good retry, the next
    // scheduled run is six hours of polls away. A countdown below 0 would
    // never come back to 0.
    if (scheduled || good) gBackupCountdown.store(std::max<int32_t>(pollsPerBackup - 1, 0));
    std::lock_guard<std::mutex> lock(gRetryLock);
    if (status == BackupStatus::NotTaken) return outcome;  // a retry stays due
    if (scheduled)
        gRetries.AfterScheduledRun(failed, mayPass, endMs);
    else
        gRetries.AfterRetry(failed, mayPass);
    if (!failed) return outcome;
    if (const auto next = gRetries.NextIn(endMs)) {
        outcome.nextTryInMs = *next;
        LogEvent("Automatic backup: retry " + std::to_string(gRetries.Number()) + " of " +
                 std::to_string(BackupRetrySchedule::kCount) + " in " + std::to_string((*next + 999) / 1000) + " s");
    } else {
        // The six-hour mark: what is left of the countdown, at the poll
        // interval the schedule was computed from.
        const int64_t intervalMs = kSixHoursMs / std::max<int32_t>(pollsPerBackup, 1);
        outcome.nextTryInMs = static_cast<uint64_t>(gBackupCountdown.load()) * static_cast<uint64_t>(intervalMs);
        LogEvent(std::string("Automatic backup: ") + (mayPass ? "no retries left" : "no retry for this failure") +
                 ", next run in " + std::to_string(*outcome.nextTryInMs / 1000) + " s");
    }
    return outcome;
}

BackupReport AutomaticBackupStep(int32_t pollsPerBackup) {
    return AutomaticBackupStepAt(pollsPerBackup, MonotonicNowMs()).report;
}

void SetBackupRetryDelays(const BackupRetrySchedule::Delays& delays) {
    std::lock_guard<std::mutex> lock(gRetryLock);
    gRetries.SetDelays(delays);
}

void ResetBackupRetries() {
    std::lock_guard<std::mutex> lock(gRetryLock);
    gRetries.Reset();
}

void ResetBackupCountdown() {
    gBackupCountdown.store(0);
    ResetBackupRetries();
}

int32_t BackupCountdown() { return gBackupCountdown.load(); }

}  // namespace vellamont
