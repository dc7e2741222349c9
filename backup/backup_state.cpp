// The backups' state for the operator: the last good backup, the next try,
// and the daily warnings.
#include "backup/backup_state.h"

#include <cstdio>
#include <mutex>

#include "backup/backup_balloon_text.h"
#include "backup/backup_events.h"
#include "backup/backup_status_text.h"
#include "backup/uncounted_archives.h"
#include "common/message_fill.h"
#include "common/text_case.h"
#include "common/text_cut.h"
#include "log/operator_log.h"
#include "platform/local_dates.h"
#include "resources/texts.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace vellamont {

namespace {

constexpr char kNever[] = "-";

bool Known(const LocalDateTime& when) { return when.year != 0; }

bool InFuture(const LocalDateTime& when, const LocalDateTime& now) {
    return LocalSeconds(when) > LocalSeconds(now) + kFutureMarginSeconds;
}

bool IsArchive(const DirectoryEntry& entry) {
    return !(entry.attributes & kAttrDirectory) && IsBackupArchiveName(entry.name);
}

}  // namespace

std::optional<LocalDateTime> ArchiveNameTime(const std::string& name) {
    if (!IsBackupArchiveName(name)) return std::nullopt;
    auto number = [&](size_t from) { return (name[from] - '0') * 10 + (name[from + 1] - '0'); };
    LocalDateTime when;
    when.year = 2000 + number(0);
    when.month = number(2);
    when.day = number(4);
    when.hour = number(7);
    when.minute = number(9);
    when.second = number(11);
    if (!ValidLocalDateTime(when)) return std::nullopt;
    return when;
}

bool BackupRecord::operator==(const BackupRecord& other) const {
    return FormatBackupRecord(*this) == FormatBackupRecord(other);
}

std::string FormatBackupRecord(const BackupRecord& record) {
    if (!Known(record.when)) return kNever;
    if (!record.good) return std::string(kNever) + ' ' + LogStamp(record.when);
    return LogStamp(record.when) + ' ' + std::to_string(record.size) + ' ' + record.name;
}

BackupRecord ParseBackupRecord(const std::string& text) {
    BackupRecord record;
    if (text.compare(0, 2, "- ") == 0) {
        if (text.size() != 21) return record;
        if (const auto since = ParseLocalStamp(text, 2)) record.when = *since;
        return record;
    }
    const auto when = ParseLocalStamp(text, 0);
    if (!when || text.size() < 21 || text[19] != ' ') return record;
    const size_t space = text.find(' ', 20);
    if (space == std::string::npos || space == 20 || space > 40) return record;
    uint64_t size = 0;
    for (size_t i = 20; i < space; ++i) {
        if (text[i] < '0' || text[i] > '9') return record;
        size = size * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    const std::string name = text.substr(space + 1);
    if (!IsBackupArchiveName(name)) return record;
    record.good = true;
    record.when = *when;
    record.size = size;
    record.name = name;
    return record;
}

bool FailedRunRecord::operator==(const FailedRunRecord& other) const {
    return FormatFailedRun(*this) == FormatFailedRun(other);
}

FailedRunRecord FailedRunAt(const LocalDateTime& when, const std::string& message) {
    FailedRunRecord failed;
    failed.when = when;
    // One line: a run of control characters (a line break of the service's
    // or the system's text) becomes one space.
    for (const char c : message) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        if (!control)
            failed.reason += c;
        else if (!failed.reason.empty() && failed.reason.back() != ' ')
            failed.reason += ' ';
    }
    while (!failed.reason.empty() && failed.reason.back() == ' ') failed.reason.pop_back();
    failed.reason = CutWithEllipsis(failed.reason, kFailedRunReasonCapacity);
    return failed;
}

std::string FormatFailedRun(const FailedRunRecord& failed) {
    if (!failed.Known()) return std::string();
    return LogStamp(failed.when) + ' ' + failed.reason;
}

FailedRunRecord ParseFailedRun(const std::string& text) {
    const auto when = ParseLocalStamp(text, 0);
    if (!when || text.size() < 20 || text[19] != ' ') return FailedRunRecord{};
    return FailedRunAt(*when, text.substr(20));
}

std::string FailedRunText(const FailedRunRecord& failed, const LocalDateTime& now) {
    std::string time;
    if (failed.when.year == now.year && failed.when.month == now.month && failed.when.day == now.day) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", failed.when.hour, failed.when.minute);
        time = text;
    } else {
        time = BackupTimeText(failed.when, now);
    }
    return CutWithEllipsis(kTxtBackupFailedAt + time + kTxtBackupFailedAtTail + failed.reason,
                           kFailedRunLineCapacity);
}

BackupFolderView LookAtBackupFolder(const std::string& folder) {
    BackupFolderView view;
    if (folder.empty() || !DirectoryExists(folder)) return view;
    view.listed = true;
    // A damaged archive that kept its name and a new one before its read-back
    // are not backups: the last good one is never either.
    for (DirectoryEntry& entry : ListDirectory(folder, "*.zip"))
        if (!IsUncountedArchive(folder, entry.name)) view.entries.push_back(std::move(entry));
    return view;
}

BackupRecord ReconcileBackupRecord(const BackupRecord& stored, const BackupFolderView& folder,
                                   const LocalDateTime& now) {
    // What the stored record still tells: a time not in the future.
    const bool storedKnown = Known(stored.when) && !InFuture(stored.when, now);
    if (!folder.listed) {
        if (storedKnown) return stored;
        BackupRecord none;
        none.when = now;
        return none;
    }
    BackupRecord newest;
    for (const DirectoryEntry& entry : folder.entries) {
        if (!IsArchive(entry)) continue;
        const auto when = ArchiveNameTime(entry.name);
        if (!when || InFuture(*when, now)) continue;
        if (newest.good && LocalSeconds(*when) <= LocalSeconds(newest.when)) continue;
        newest.good = true;
        newest.when = *when;
        newest.size = entry.size;
        newest.name = entry.name;
    }
    if (newest.good) return newest;
    // None in the folder: since the last good backup known, or from now.
    BackupRecord none;
    none.when = storedKnown ? stored.when : now;
    return none;
}

std::string NewestFutureArchive(const BackupFolderView& folder, const LocalDateTime& now) {
    std::string newest;
    for (const DirectoryEntry& entry : folder.entries) {
        if (!IsArchive(entry) || !DatedInFuture(entry.name, now)) continue;
        if (newest.empty() || CompareIgnoringCase(entry.name, newest) > 0) newest = entry.name;
    }
    return newest;
}

bool BackupOverdue(const BackupRecord& record, const LocalDateTime& now) {
    return Known(record.when) && LocalSeconds(now) - LocalSeconds(record.when) >= kOverdueSeconds;
}

std::string BackupSizeText(uint64_t bytes) {
    constexpr uint64_t kKilobyte = 1024, kMegabyte = kKilobyte * 1024, kGigabyte = kMegabyte * 1024;
    // Below a tenth of a megabyte "0,0 MB" or "0,1 MB" would say little.
    if (bytes * 10 < kMegabyte) return std::to_string((bytes + kKilobyte - 1) / kKilobyte) + kTxtBackupKilobytes;
    const uint64_t megabyteTenths = TenthsOf(bytes, kMegabyte);
    if (megabyteTenths < 10000) return TenthsText(megabyteTenths, kTxtBackupMegabytes);
    return TenthsText(TenthsOf(bytes, kGigabyte), kTxtBackupGigabytes);
}

std::string BackupTimeText(const LocalDateTime& when, const LocalDateTime& now) {
    char text[48];
    if (when.year == now.year)
        std::snprintf(text, sizeof text, "%d.%d. %02d:%02d", when.day, when.month, when.hour, when.minute);
    else
        std::snprintf(text, sizeof text, "%d.%d.%d %02d:%02d", when.day, when.month, when.year, when.hour,
                      when.minute);
    return text;
}

std::string LastBackupText(const BackupRecord& record, const LocalDateTime& now) {
    if (!record.good) return std::string(kTxtBackupLast) + kTxtBackupLastNone;
    std::string text = kTxtBackupLast + BackupTimeText(record.when, now);
    if (record.size != 0) text += ", " + BackupSizeText(record.size);
    return text;
}

std::string FormatBackupNoticeDays(const BackupNoticeDays& days) { return FormatDayPair({days.overdue, days.future}); }

BackupNoticeDays ParseBackupNoticeDays(const std::string& text) {
    const DayPair pair = ParseDayPair(text);
    BackupNoticeDays days;
    days.overdue = pair.first;
    days.future = pair.second;
    return days;
}

void BackupWatch::Look(const BackupFolderView& folder, const LocalDateTime& now) {
    record_ = ReconcileBackupRecord(record_, folder, now);
    if (folder.listed) future_ = NewestFutureArchive(folder, now);
}

void BackupWatch::RunEnded(const BackupReport& report, const LocalDateTime& now) {
    if (report.status != BackupStatus::Done && report.status != BackupStatus::AlreadyThere) return;
    BackupRecord record;
    record.good = true;
    record.when = ArchiveNameTime(report.archiveName).value_or(now);
    record.size = report.status == BackupStatus::Done ? report.archiveSize : 0;
    record.name = report.archiveName;
    record_ = record;
    failed_ = FailedRunRecord{};
    nextTry_.clear();
}

void BackupWatch::AutomaticStepEnded(const AutomaticBackupOutcome& outcome, const LocalDateTime& now) {
    switch (outcome.report.status) {
    case BackupStatus::Failed:
        nextTry_ = outcome.nextTryInMs ? NextTryText(now, *outcome.nextTryInMs) : std::string();
        // While a retry is planned the run is not over yet: an earlier
        // failure that was stands until this one's retries are spent.
        if (!outcome.retryPlanned) failed_ = FailedRunAt(now, outcome.report.message);
        failureJustTold_ = true;
        break;
    case BackupStatus::Done:
    case BackupStatus::AlreadyThere:
        failed_ = FailedRunRecord{};
        nextTry_.clear();
        break;
    default:
        break;
    }
}

std::vector<std::string> BackupWatch::MenuLines(bool automaticOn, const LocalDateTime& now) const {
    std::vector<std::string> lines{LastBackupText(record_, now)};
    // A good backup the folder shows from after the failure (made by hand
    // elsewhere, or a folder put back) ends it as a run of ours would.
    if (failed_.Known() && !(record_.good && LocalSeconds(record_.when) >= LocalSeconds(failed_.when)))
        lines.push_back(FailedRunText(failed_, now));
    if (automaticOn && !nextTry_.empty()) lines.push_back(nextTry_);
    return lines;
}

std::optional<BackupNotice> BackupWatch::DueNotice(bool automaticOn, bool mayShow, const LocalDateTime& now,
                                                   const std::string& today) {
    if (failureJustTold_) {
        failureJustTold_ = false;
        return std::nullopt;
    }
    if (!mayShow) return std::nullopt;
    if (automaticOn && BackupOverdue(record_, now) && days_.overdue != today) {
        days_.overdue = today;
        BackupNotice notice;
        notice.title = kTxtBackupOverdueTitle;
        notice.text = LastBackupText(record_, now);
        if (!nextTry_.empty()) notice.text += "\r\n" + nextTry_;
        notice.overdue = true;
        notice.logLine = "Automatic backup: no good backup for 24 hours; " +
                         (record_.good ? "the last is " + record_.name + " of " + LogStamp(record_.when)
                                       : "none since " + LogStamp(record_.when));
        return notice;
    }
    if (!future_.empty() && days_.future != today) {
        days_.future = today;
        BackupNotice notice;
        notice.title = kTxtBackupFutureTitle;
        notice.text = FillMessage(kTxtBackupFutureText, future_);
        notice.logLine = "Backup folder holds archives dated in the future, the newest " + future_ +
                         ": they are neither counted nor pruned";
        return notice;
    }
    return std::nullopt;
}

// ---- The program's one watch ---------------------------------------------------

namespace {

std::mutex gWatchLock;
bool gWatchStarted = false;
BackupWatch gWatch;
std::string gStoredRecord, gStoredDays, gStoredFailed;  // as last read or written

// Under the lock: what changed goes to the registry.
void StoreChanges() {
    const std::string record = FormatBackupRecord(gWatch.Record());
    if (record != gStoredRecord) {
        SaveOwnValue(kBackupRecordValueName, record);
        gStoredRecord = record;
    }
    const std::string days = FormatBackupNoticeDays(gWatch.Days());
    if (days != gStoredDays) {
        SaveOwnValue(kBackupNoticeValueName, days);
        gStoredDays = days;
    }
    const std::string failed = FormatFailedRun(gWatch.Failed());
    if (failed != gStoredFailed) {
        SaveOwnValue(kFailedRunValueName, failed);
        gStoredFailed = failed;
    }
}

// Looks at the folder without the lock (a network folder may take a while).
void LookNow(const std::string& folder) {
    const BackupFolderView view = LookAtBackupFolder(folder);
    std::lock_guard<std::mutex> lock(gWatchLock);
    gWatch.Look(view, LocalNow());
    gWatch.SetLookedFolder(folder);
    StoreChanges();
}

}  // namespace

void StartBackupWatch() {
    const std::string record = LoadOwnValue(kBackupRecordValueName);
    const std::string days = LoadOwnValue(kBackupNoticeValueName);
    const std::string failed = LoadOwnValue(kFailedRunValueName);
    std::lock_guard<std::mutex> lock(gWatchLock);
    gStoredRecord = record;
    gStoredDays = days;
    gStoredFailed = failed;
    gWatch = BackupWatch(ParseBackupRecord(record), ParseBackupNoticeDays(days), ParseFailedRun(failed));
    gWatchStarted = true;
}

void WatchBackupRun(const BackupReport& report) {
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        if (!gWatchStarted) return;
        gWatch.RunEnded(report, LocalNow());
    }
    if (report.status == BackupStatus::NotTaken) return;
    LookNow(CurrentSettings()->BackupDir);
}

void WatchAutomaticStep(const AutomaticBackupOutcome& outcome) {
    const SettingsSnapshot settings = CurrentSettings();
    bool look = false;
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        if (!gWatchStarted) return;
        gWatch.AutomaticStepEnded(outcome, LocalNow());
        // Only a run changes what is stored: the steps of other users, where
        // nothing runs, leave the registry as it is.
        if (outcome.report.status != BackupStatus::NotDue) StoreChanges();
        look = IsBackupOperator(settings->UserName) && gWatch.LookedFolder() != settings->BackupDir;
    }
    if (look) LookNow(settings->BackupDir);
}

std::vector<std::string> BackupMenuLines() {
    const SettingsSnapshot settings = CurrentSettings();
    std::lock_guard<std::mutex> lock(gWatchLock);
    return gWatch.MenuLines(AutomaticBackupOn(*settings), LocalNow());
}

std::optional<BackupNotice> DueBackupNotice(bool mayShow, const std::string& today) {
    const SettingsSnapshot settings = CurrentSettings();
    if (!IsBackupOperator(settings->UserName)) return std::nullopt;
    std::optional<BackupNotice> notice;
    {
        std::lock_guard<std::mutex> lock(gWatchLock);
        if (!gWatchStarted) return std::nullopt;
        notice = gWatch.DueNotice(AutomaticBackupOn(*settings), mayShow, LocalNow(), today);
        StoreChanges();
    }
    if (notice) {
        LogEvent(notice->logLine);
        if (notice->overdue) ReportProgramEvent(BackupOverdueEvent(notice->logLine));
    }
    return notice;
}

}  // namespace vellamont
