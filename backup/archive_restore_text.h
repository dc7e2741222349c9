// The words for a restore's outcome, as the archives window shows them.
#pragma once

#include <string>

#include "backup/archive_restore.h"

namespace vellamont {

// "Záloha rozbalena do " and the dump's path; "Rozbalení přerušeno"; or
// "Rozbalení se nezdařilo: " and why (the archive check's words for a damaged
// archive or a wrong password, or what went wrong with the target file).
std::string RestoreOutcomeText(const ArchiveRestoreResult& result, const std::string& targetPath);

}  // namespace vellamont
