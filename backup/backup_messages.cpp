// The backup lines of the operator's log and the failed automatic run's
// balloon text.
#include "backup/backup_messages.h"

#include <chrono>
#include <cstdio>

#include "backup/backup_events.h"
#include "backup/backup_state.h"
#include "common/text_cut.h"
#include "log/operator_log.h"
#include "resources/texts.h"
#include "settings/default_backup_folder.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

const char* KindName(BackupKind kind) {
    switch (kind) {
    case BackupKind::Manual: return "manual";
    case BackupKind::Automatic: return "automatic";
    case BackupKind::Retry: return "retry";
    }
    return "";
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 1000.0);
    return text;
}

}  // namespace

BackupReport RunBackupLogged(BackupProgress* progress, BackupKind kind, int retryNumber) {
    std::string what = std::string("Backup (") + KindName(kind);
    if (kind == BackupKind::Retry) what += ' ' + std::to_string(retryNumber) + " of " +
                                           std::to_string(BackupRetrySchedule::kCount);
    what += ')';
    LogEvent(what + " started");
    // A folder the program chose (in the profile, or the installation's) is
    // made at the first backup into it, not at the start.
    PrepareDefaultBackupFolder(CurrentSettings()->BackupDir);
    const auto started = std::chrono::steady_clock::now();
    const BackupReport report = RunBackup(progress);
    const std::string took = Seconds(std::chrono::steady_clock::now() - started);
    // The outcome's lines, which also make its event in the system's log.
    std::string outcome;
    const auto log = [&outcome](const std::string& line) {
        LogEvent(line);
        outcome += outcome.empty() ? line : ' ' + line;
    };
    switch (report.status) {
    case BackupStatus::Done:
        log(what + " done: " + report.archiveName + ", " + std::to_string(report.archiveSize) + " bytes, " + took);
        if (report.readBack == ArchiveDamage::Cancelled)
            log("Backup: " + report.archiveName + " not read back: the run was cancelled");
        if (!report.newerArchive.empty())
            log("Backup: no old archive pruned, " + report.newerArchive + " is named after the new " +
                report.archiveName + " (a clock that ran ahead, or one set back)");
        break;
    case BackupStatus::AlreadyThere:
        log(what + " done: " + report.archiveName + " was there already, left as it was, " + took);
        break;
    case BackupStatus::Failed:
        log(what + " failed after " + took + ": " + report.message);
        if (report.readBack != ArchiveDamage::None)
            log("Backup: " + report.archiveName + " read back damaged (" + report.readBackDetail + ")" +
                (report.damagedName.empty() ? std::string(", left in place") : ", renamed " + report.damagedName));
        break;
    case BackupStatus::NotTaken:
        log(what + " not run: another exchange with the service was under way");
        break;
    case BackupStatus::NotDue:
        break;
    }
    if (const auto event = BackupRunEvent(report, outcome)) ReportProgramEvent(*event);
    WatchBackupRun(report);
    return report;
}

void LogRetryPlanned(int retryNumber, uint64_t inMs) {
    LogEvent("Automatic backup: retry " + std::to_string(retryNumber) + " of " +
             std::to_string(BackupRetrySchedule::kCount) + " in " + std::to_string((inMs + 999) / 1000) + " s");
}

void LogNoRetry(bool mayPass, uint64_t inMs) {
    LogEvent(std::string("Automatic backup: ") + (mayPass ? "no retries left" : "no retry for this failure") +
             ", next run in " + std::to_string(inMs / 1000) + " s");
}

std::string NextTryText(const LocalDateTime& now, uint64_t inMs) {
    const uint64_t secondOfDay = static_cast<uint64_t>(now.hour) * 3600 + static_cast<uint64_t>(now.minute) * 60 +
                                 static_cast<uint64_t>(now.second);
    const uint64_t at = (secondOfDay + (inMs + 999) / 1000) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(at / 3600),
                  static_cast<unsigned>(at / 60 % 60));
    return kTxtBackupNextTry + std::string(text);
}

std::string FailedBackupBalloonText(const AutomaticBackupOutcome& outcome, const LocalDateTime& now) {
    constexpr size_t kBalloonCapacity = 255;
    if (!outcome.nextTryInMs) return outcome.report.message.substr(0, kBalloonCapacity);
    const std::string next = "\r\n" + NextTryText(now, *outcome.nextTryInMs);
    return CutWithDots(outcome.report.message, kBalloonCapacity - next.size()) + next;
}

}  // namespace vellamont
