// Which backup outcome is which event of the Application log.
#include "backup/backup_events.h"

#include "resources/texts.h"

namespace vellamont {

std::optional<ProgramEvent> BackupRunEvent(const BackupReport& report, const std::string& logText) {
    switch (report.status) {
    case BackupStatus::Done:
    case BackupStatus::AlreadyThere:
        return ProgramEvent{EventLogType::Information, kEventBackupDone, logText};
    case BackupStatus::Failed:
        // Cancelled from the backup dialog: the operator's own choice.
        if (report.message == kTxtBackupCancelled) return std::nullopt;
        if (report.readBack != ArchiveDamage::None && report.readBack != ArchiveDamage::Cancelled)
            return ProgramEvent{EventLogType::Error, kEventArchiveDamaged, logText};
        return ProgramEvent{EventLogType::Error, kEventBackupFailed, logText};
    case BackupStatus::NotTaken:
    case BackupStatus::NotDue:
        break;
    }
    return std::nullopt;
}

ProgramEvent BackupOverdueEvent(const std::string& logLine) {
    return ProgramEvent{EventLogType::Warning, kEventBackupOverdue, logLine};
}

void ReportProgramEvent(const ProgramEvent& event) { ReportSystemEvent(event.type, event.id, event.text); }

}  // namespace vellamont
