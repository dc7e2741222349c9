// The new archive read back after its run: every byte of the file, read from
// the disk (or the share's server) rather than the system's cache, compared
// with the CRC-32s its writer took of the bytes it handed to the system.
#pragma once

#include <cstdint>
#include <string>

#include "backup/archive_check.h"
#include "backup/written_digest.h"
#include "platform/files.h"

namespace vellamont {

struct ReadBackResult {
    // None: the file holds exactly what was written. Unreadable, Cut (shorter
    // than written), Changed (longer, or other bytes), Cancelled.
    ArchiveDamage damage = ArchiveDamage::None;
    std::string detail;  // for the log
    ReadBackSource source = ReadBackSource::Storage;
    uint64_t bytesRead = 0;
};

// Compares the file's bytes, in order, with the digest's pieces.
class WrittenDigestComparer {
public:
    explicit WrittenDigestComparer(const WrittenDigest& digest) : digest_(digest) {}
    void Take(const uint8_t* data, size_t size);
    // After the last bytes: None, Cut or Changed, with the detail.
    ArchiveDamage Verdict(std::string& detail) const;
    uint64_t Taken() const { return taken_; }

private:
    const WrittenDigest& digest_;
    size_t piece_ = 0;         // the piece being read
    uint64_t pieceTaken_ = 0;  // its bytes so far
    uint32_t crc_ = 0;         // their CRC-32
    uint64_t taken_ = 0;
    uint64_t beyond_ = 0;      // bytes past the last piece
    size_t firstBad_ = SIZE_MAX;
};

// Reads the file at `path` back (ReadFromStorage) and compares it with
// `digest`. `progress` is called with the bytes read so far after each piece
// read; false cancels.
ReadBackResult ReadBackWritten(const std::string& path, const WrittenDigest& digest,
                               const ArchiveCheckProgress& progress = nullptr);

}  // namespace vellamont
