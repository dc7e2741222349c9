// The check of one entry's data: the password's rules, the cipher, inflate,
// and the CRC-32 or authentication code over what comes out.
#pragma once

#include <cstdint>
#include <string>

#include "backup/archive_check_layout.h"

namespace vellamont::archive_check {

// Checks the entry whose data starts at dataStart, counting into `r`; the
// backup entry's plain bytes also go to `output` when it is set.
void CheckEntry(Reader& in, const Entry& e, uint64_t dataStart, const std::string& password, ArchiveCheckResult& r,
                const ArchivePlainOutput& output);

}  // namespace vellamont::archive_check
