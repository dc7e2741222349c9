// Restoring a backup: the dump in an archive's entry "zaloha.sql", proven by
// the archive check as it is read, written out as a plain file that appears
// under its name only once it is whole and proven.
#pragma once

#include <cstdint>
#include <string>

#include "backup/archive_check.h"
#include "common/stream.h"

namespace vellamont {

enum class RestoreOutcome {
    Restored,
    Damaged,       // the archive check failed: `damage` says how (a wrong password among them)
    Cancelled,
    TargetExists,  // the target file is there and was not to be replaced
    CannotCreate,  // the temporary file could not be made in the target folder
    WriteFailed,   // writing, flushing or renaming the file failed (a full disk)
};

struct ArchiveRestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Restored;
    ArchiveDamage damage = ArchiveDamage::None;  // with Damaged
    std::string detail;                          // for the log (never a password)
    uint64_t bytes = 0;                          // the dump's bytes written
};

// Whether a file already at the target may be replaced.
enum class RestoreTarget { KeepExisting, Replace };

// Checks the archive as CheckArchive does and writes the backup entry's
// plain bytes to `out` as they come. On any outcome but Restored `out` holds
// a part of the dump, or bytes that were never proven, and is to be thrown
// away. A failed write of `out` ends it with WriteFailed.
ArchiveRestoreResult RestoreArchive(Stream& archive, const std::string& password, Stream& out,
                                    const ArchiveCheckProgress& progress = nullptr);

// The dump of the archive at `archivePath` as the file `targetPath`: written
// under a temporary name beside it (the target's name and ".part"), flushed
// to the disk, and renamed to the target only when the check has proven it
// whole. Any other outcome removes the temporary file and leaves the folder
// as it was. An existing target is replaced only with RestoreTarget::Replace.
ArchiveRestoreResult RestoreArchiveFile(const std::string& archivePath, const std::string& password,
                                        const std::string& targetPath, RestoreTarget target,
                                        const ArchiveCheckProgress& progress = nullptr);

// The file the dump of an archive named "yymmdd_hhnnss.zip" is restored to in
// `folder`: "yymmdd_hhnnss.sql" (the name without its ".zip", in any letter
// case, and ".sql").
std::string RestoredDumpPath(const std::string& folder, const std::string& archiveName);

}  // namespace vellamont
