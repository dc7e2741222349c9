// The message of a failed backup run, made once from what the run reports
// (its kind of failure and that kind's parts); the tray, the dialog, the
// balloon and the logs all show this one text.
#pragma once

#include <string>

#include "backup/backup_report.h"

namespace vellamont {

// The message of a failed run in the program's words: the kind's own text
// ("Záloha zrušena"), the read-back's finding with what became of the damaged
// archive, or, for a failure of the layers below, their message as it came
// (an empty one as an unknown failure).
std::string BackupFailureText(const BackupReport& report);

}  // namespace vellamont
