// The check of a finished archive: reads it back (never writing), checks that
// its end records, central directory and local headers agree and that its
// records lie one after another without overlapping, that it holds the
// backup entry, deciphers and inflates every entry and compares what comes
// out with the recorded CRC-32 and size, or for an AES entry with the
// authentication code. Its work is bounded by the file's size (see
// archive_check.cpp for the bound).
#pragma once

#include <string>

#include "backup/archive_check_result.h"
#include "common/stream.h"

namespace vellamont {

// Checks the archive in `archive` (read from position 0 to its size) with the
// password (empty: entries must not be enciphered; otherwise every entry must
// be). With `output`, the backup entry's plain bytes go there as well.
ArchiveCheckResult CheckArchive(Stream& archive, const std::string& password,
                                const ArchiveCheckProgress& progress = nullptr,
                                const ArchivePlainOutput& output = nullptr);

// The same for the file at `path`, opened for reading with others allowed to
// read, rename and delete it meanwhile (the program renames a damaged archive
// while a check may hold it); a file that cannot be opened is Unreadable.
ArchiveCheckResult CheckArchiveFile(const std::string& path, const std::string& password,
                                    const ArchiveCheckProgress& progress = nullptr,
                                    const ArchivePlainOutput& output = nullptr);

}  // namespace vellamont
