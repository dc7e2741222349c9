// The kind of a failed run's failure, whether a retry may mend it, and the
// schedule of the retries.
#include "backup/backup_retry.h"

#include "platform/files.h"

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

}  // namespace

bool MissingFolderMayAppear(DriveKind kind) {
    switch (kind) {
        case DriveKind::Fixed: return false;
        case DriveKind::Removable:
        case DriveKind::Network:
        case DriveKind::Absent:
        case DriveKind::Unknown: return true;
    }
    return true;
}

BackupFailure ClassifyBackupFailure(const Settings& settings, const BackupReport& report) {
    const std::string& folder = settings.BackupDir;
    if (folder.empty() || !IsFullPath(folder + kPathDelimiter + "x")) return BackupFailure::FolderNotFull;
    const bool missing = !DirectoryExists(folder);
    if (missing && !MissingFolderMayAppear(DriveKindOf(folder))) return BackupFailure::FolderMissing;
    if (settings.Password.empty()) return BackupFailure::NoPassword;
    const BackupFailure told = RetryKind(report.failure);
    if (told != BackupFailure::Other) return told;
    const int status = RefusalStatus(report.message);
    if (status == 401 || status == 403) return BackupFailure::AccountRefused;
    return missing ? BackupFailure::FolderNotThereYet : BackupFailure::Other;
}

bool FailureMayPass(const Settings& settings, const BackupReport& report) {
    return MayPassOnRetry(ClassifyBackupFailure(settings, report));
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
    const uint64_t at = DueAt();
    return at > now ? at - now : 0;
}

}  // namespace vellamont
