// Czech words for each outcome of a restore.
#include "backup/archive_restore_text.h"

#include "backup/archive_check_text.h"
#include "resources/texts.h"

namespace vellamont {

std::string RestoreOutcomeText(const ArchiveRestoreResult& result, const std::string& targetPath) {
    const std::string failed = kTxtArchivesRestoreFailed;
    switch (result.outcome) {
        case RestoreOutcome::Restored: return kTxtArchivesRestored + targetPath;
        case RestoreOutcome::Cancelled: return kTxtArchivesRestoreStopped;
        case RestoreOutcome::Damaged: return failed + ArchiveCheckText(result.damage);
        case RestoreOutcome::TargetExists: return failed + kTxtRestoreTargetExists;
        case RestoreOutcome::CannotCreate: return failed + kTxtRestoreCannotCreate;
        case RestoreOutcome::WriteFailed: return failed + kTxtRestoreWriteFailed;
    }
    return failed + kTxtRestoreWriteFailed;
}

}  // namespace vellamont
