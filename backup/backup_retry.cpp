// Retries of failed automatic backups, the lasting failures that get none,
// and the backup lines of the operator's log.
#include "backup/backup_retry.h"

#include <chrono>
#include <cstdio>

#include "common/text_cut.h"
#include "platform/files.h"
#include "platform/operator_log.h"
#include "resources/texts.h"

namespace vellamont {

namespace {

// "HTTP/1.1 403 Forbidden": the status code of a refusal line, else 0.
int RefusalStatus(const std::string& message) {
    if (message.compare(0, 5, "HTTP/") != 0) return 0;
    const size_t space = message.find(' ');
    if (space == std::string::npos || message.size() < space + 4) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (message[i] < '0' || message[i] > '9') return 0;
        code = code * 10 + (message[i] - '0');
    }
    if (message.size() > space + 4 && message[space + 4] != ' ') return 0;
    return code;
}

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

bool FailureMayPass(const Settings& settings, const std::string& message) {
    const std::string& folder = settings.BackupDir;
    if (folder.empty() || !IsFullPath(folder + kPathDelimiter + "x") || !DirectoryExists(folder)) return false;
    if (settings.Password.empty()) return false;
    const int status = RefusalStatus(message);
    return status != 401 && status != 403;
}

void BackupRetrySchedule::AfterScheduledRun(bool failed, bool mayPass, uint64_t now) {
    if (failed && mayPass) {
        failedAt_ = now;
        next_ = 0;
    } else {
        Reset();
    }
}

void BackupRetrySchedule::AfterRetry(bool failed, bool mayPass) {
    if (failed && mayPass)
        ++next_;
    else
        Reset();
}

std::optional<uint64_t> BackupRetrySchedule::NextIn(uint64_t now) const {
    if (!Pending()) return std::nullopt;
    const uint64_t at = failedAt_ + delays_[next_];
    return at > now ? at - now : 0;
}

uint64_t MonotonicNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

BackupReport RunBackupLogged(BackupProgress* progress, BackupKind kind, int retryNumber) {
    std::string what = std::string("Backup (") + KindName(kind);
    if (kind == BackupKind::Retry) what += ' ' + std::to_string(retryNumber) + " of " +
                                           std::to_string(BackupRetrySchedule::kCount);
    what += ')';
    LogEvent(what + " started");
    const auto started = std::chrono::steady_clock::now();
    const BackupReport report = RunBackup(progress);
    const std::string took = Seconds(std::chrono::steady_clock::now() - started);
    switch (report.status) {
    case BackupStatus::Done:
        LogEvent(what + " done: " + report.archiveName + ", " + std::to_string(report.archiveSize) + " bytes, " +
                 took);
        break;
    case BackupStatus::AlreadyThere:
        LogEvent(what + " done: " + report.archiveName + " was there already, left as it was, " + took);
        break;
    case BackupStatus::Failed:
        LogEvent(what + " failed after " + took + ": " + report.message);
        break;
    case BackupStatus::NotTaken:
        LogEvent(what + " not run: another exchange with the service was under way");
        break;
    case BackupStatus::NotDue:
        break;
    }
    return report;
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

}  // namespace vellamont

namespace vellamont {

std::string FailedBackupBalloonText(const AutomaticBackupOutcome& outcome, const LocalDateTime& now) {
    constexpr size_t kBalloonCapacity = 255;
    if (!outcome.nextTryInMs) return outcome.report.message.substr(0, kBalloonCapacity);
    const std::string next = "\r\n" + NextTryText(now, *outcome.nextTryInMs);
    return CutWithDots(outcome.report.message, kBalloonCapacity - next.size()) + next;
}

}  // namespace vellamont
