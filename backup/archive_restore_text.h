// The words for a restore's outcome, as the archives window shows them.
#pragma once

#include <string>

#include "backup/archive_restore.h"

namespace vellamont {

// "Záloha rozbalena do " and the dump's path (shortened to fit the status
// line); "Rozbalení přerušeno"; or
// "Rozbalení se nezdařilo: " and why (the archive check's words for a damaged
// archive or a wrong password, or what went wrong with the target file).
std::string RestoreOutcomeText(const ArchiveRestoreResult& result, const std::string& targetPath);

// `path` itself when it has at most `most` characters; otherwise its first
// three ("C:\"), "…" and its end from a folder delimiter on, within `most`
// where the file's name allows: "C:\…\Zálohy\261218_060000.sql".
std::string ShortenedPath(const std::string& path, size_t most);

}  // namespace vellamont
