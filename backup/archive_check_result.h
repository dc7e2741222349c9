// What the check of an archive finds: the damage it names, its counts, and
// the callbacks it reports through; the bounds it holds a directory to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vellamont {

// The one entry every backup archive holds.
inline constexpr char kBackupEntryName[] = "zaloha.sql";

// The most records a central directory may hold, and the most bytes it may
// take: a backup has one entry, an archive the writer added it to a few more.
// A directory past either is refused before it is read, so the memory the
// check keeps stays small whatever the file says.
inline constexpr uint64_t kCheckMostEntries = 64;
inline constexpr uint64_t kCheckLargestDirectory = 256 * 1024;

// The values are part of the probe's output (backup_probe "check"); new ones
// go at the end.
enum class ArchiveDamage {
    None,
    WrongPassword,    // the check bytes or the AES verifier disagree with the password
    Cut,              // the file ends before what its records promise
    HeadersDisagree,  // end records, central directory and local headers tell different things,
                      // or records overlap or leave gaps
    BadData,          // the compressed data cannot be inflated, or has the wrong length
    BadCrc,           // inflated whole, but the CRC-32 differs
    BadAuthCode,      // the AES authentication code over the data differs
    Unsupported,      // a method, encryption or layout the program never writes
    Unreadable,       // the system refused to read the file
    Cancelled,
    NotABackup,       // a sound archive, but without the entry "zaloha.sql" (or with a name twice)
    PlainEntry,       // a password is set, but an entry is not enciphered
    TooManyEntries,   // a central directory past kCheckMostEntries or kCheckLargestDirectory
    Changed,          // read back after its run, the file differs from the bytes its writer wrote
};

struct ArchiveCheckResult {
    ArchiveDamage damage = ArchiveDamage::None;
    std::string detail;          // which entry and field, for the log (not for the user)
    uint64_t entries = 0;        // entries checked whole
    uint64_t plainBytes = 0;     // their inflated bytes
    uint64_t inflatedBytes = 0;  // every plain byte the data gave (inflated or stored), a failed entry's too
};

// Called as the check goes on with how far into the archive its entries'
// data has been read (the whole size once the check is done) and the
// archive's size; returning false cancels the check. It is called at the
// start, between records and at least every 256 KiB of bytes read or
// inflated, so a cancel is honoured within milliseconds in every phase.
using ArchiveCheckProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Receives the plain bytes of the backup entry as they are deciphered and
// inflated, before its CRC-32 or authentication code is proven: the receiver
// keeps them aside until the check ends good. An exception it throws ends the
// check and reaches the caller, unless it is an OperationError, which the check
// takes for an unreadable archive.
using ArchivePlainOutput = std::function<void(const uint8_t* data, size_t size)>;

}  // namespace vellamont
