// The layout walk of the check: the end records, the central directory and
// each local header, and the records' order in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/archive_check_reader.h"

namespace vellamont::archive_check {

struct Directory {
    uint64_t entries = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t end = 0;  // where the directory must end: the first end record
};

struct AesField {
    bool present = false;
    uint16_t vendorVersion = 0;
    uint8_t strength = 0;
    uint16_t realMethod = 0;

    bool operator==(const AesField& o) const {
        return present == o.present && vendorVersion == o.vendorVersion && strength == o.strength &&
               realMethod == o.realMethod;
    }
};

struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t plain = 0;
    uint64_t localOffset = 0;
    bool zip64 = false;
    AesField aes;
};

// The end records (with ZIP64's), found in the file's last 64 KiB + 22 bytes;
// a directory past the check's bounds is refused here, before it is read.
Directory ReadEnd(Reader& in);

// The directory, read in one piece and parsed record by record.
std::vector<Entry> ReadDirectory(Reader& in, const Directory& d);

// A backup holds "zaloha.sql" once; no writer of ours puts a name in twice.
void CheckNames(const std::vector<Entry>& entries);

// The records in file order: the first at the start of the file (after the
// removable drive's "PK00"), each one where the one before ended, the last
// ending where the directory starts; each local header must say what its
// central record says. Returns where each entry's data starts; the entries
// are left in file order.
std::vector<uint64_t> CheckLayout(Reader& in, std::vector<Entry>& entries, const Directory& d);

}  // namespace vellamont::archive_check
