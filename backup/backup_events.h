// The backup outcomes an administrator watches in the Application log: each
// under an event id of its own, so that a filter or an alert can pick it, with
// the operator's log line as its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backup/backup_run.h"
#include "platform/event_log.h"

namespace vellamont {

// The ids; resources/vellamont_events.mc gives each the description "%1",
// the event's one insertion string.
inline constexpr uint32_t kEventBackupDone = 1001;      // information: an archive is in place
inline constexpr uint32_t kEventBackupFailed = 1002;    // error: a run failed, with its message
inline constexpr uint32_t kEventArchiveDamaged = 1003;  // error: a new archive read back damaged
inline constexpr uint32_t kEventBackupOverdue = 1004;   // warning: 24 hours without a good backup

struct ProgramEvent {
    EventLogType type = EventLogType::Information;
    uint32_t id = 0;
    std::string text;  // Windows-1250

    bool operator==(const ProgramEvent& other) const {
        return type == other.type && id == other.id && text == other.text;
    }
};

// The event of a run that ended as `report` says, whose log lines were
// `logText` (the lines joined by a space). A failure whose read-back found
// the new archive damaged is that event alone; a run that did not happen
// (another exchange held the service, nothing due) and one the operator
// cancelled have none.
std::optional<ProgramEvent> BackupRunEvent(const BackupReport& report, const std::string& logText);

// The warning of 24 hours without a good backup, with its log line.
ProgramEvent BackupOverdueEvent(const std::string& logLine);

// Writes the event to the Application log (nothing natively).
void ReportProgramEvent(const ProgramEvent& event);

}  // namespace vellamont
