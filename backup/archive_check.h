// The check of a finished archive: reads it back (never writing), checks that
// its end records, central directory and local headers agree, deciphers and
// inflates every entry and compares what comes out with the recorded CRC-32
// and size, or for an AES entry with the authentication code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/stream.h"

namespace vellamont {

enum class ArchiveDamage {
    None,
    WrongPassword,    // the check bytes or the AES verifier disagree with the password
    Cut,              // the file ends before what its records promise
    HeadersDisagree,  // end records, central directory and local header tell different things
    BadData,          // the compressed data cannot be inflated, or has the wrong length
    BadCrc,           // inflated whole, but the CRC-32 differs
    BadAuthCode,      // the AES authentication code over the data differs
    Unsupported,      // a method, encryption or layout the program never writes
    Unreadable,       // the system refused to read the file
    Cancelled,
};

struct ArchiveCheckResult {
    ArchiveDamage damage = ArchiveDamage::None;
    std::string detail;      // which entry and field, for the log (not for the user)
    uint64_t entries = 0;    // entries checked whole
    uint64_t plainBytes = 0; // their inflated bytes
};

// Called as the check goes on with the archive bytes read so far and the
// archive's size; returning false cancels the check.
using ArchiveCheckProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Checks the archive in `archive` (read from position 0 to its size) with the
// password (empty: entries must not be enciphered).
ArchiveCheckResult CheckArchive(Stream& archive, const std::string& password,
                                const ArchiveCheckProgress& progress = nullptr);

// The same for the file at `path`, opened for reading with others allowed to
// read too; a file that cannot be opened is Unreadable.
ArchiveCheckResult CheckArchiveFile(const std::string& path, const std::string& password,
                                    const ArchiveCheckProgress& progress = nullptr);

}  // namespace vellamont
