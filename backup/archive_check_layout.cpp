#include "backup/archive_check_layout.h"

#include <algorithm>

#include "backup/winzip_aes.h"
#include "backup/zip_records.h"
#include "common/text_case.h"

namespace vellamont::archive_check {

namespace {

constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint16_t kZip64ExtraTag = 0x0001;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kLargestComment = 0xFFFF;

// The ZIP64 and AES fields of an extra field; `central` says whether the
// offset may follow the sizes.
void ReadExtra(const std::string& extra, Entry& e, bool central, bool bigPlain, bool bigCompressed, bool bigOffset) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t tag = Le16(extra, at);
        const uint16_t length = Le16(extra, at + 2);
        if (at + 4 + length > extra.size()) Fail(ArchiveDamage::HeadersDisagree, "extra field length");
        const std::string body = extra.substr(at + 4, length);
        if (tag == kZip64ExtraTag) {
            size_t p = 0;
            auto next = [&](uint64_t& value, bool wanted) {
                if (!wanted) return;
                if (p + 8 > body.size()) Fail(ArchiveDamage::HeadersDisagree, "ZIP64 extra field");
                value = Le64(body, p);
                p += 8;
            };
            // A local header's ZIP64 field holds both sizes, whatever fits.
            next(e.plain, central ? bigPlain : true);
            next(e.compressed, central ? bigCompressed : true);
            if (central) next(e.localOffset, bigOffset);
            e.zip64 = true;
        } else if (tag == kAesExtraId) {
            if (length != 7 || body.compare(2, 2, "AE") != 0) Fail(ArchiveDamage::HeadersDisagree, "AES extra field");
            e.aes.present = true;
            e.aes.vendorVersion = Le16(body, 0);
            e.aes.strength = static_cast<uint8_t>(body[4]);
            e.aes.realMethod = Le16(body, 5);
        }
        at += 4 + length;
    }
}

// The fields a central record and a local header hold alike, in their common
// order from the general-purpose flags (at `at`) to the uncompressed size.
void ReadSharedFields(const std::string& h, size_t at, Entry& e) {
    e.flags = Le16(h, at);
    e.method = Le16(h, at + 2);
    e.time = Le16(h, at + 4);
    e.date = Le16(h, at + 6);
    e.crc = Le32(h, at + 8);
    e.compressed = Le32(h, at + 12);
    e.plain = Le32(h, at + 16);
}

// The local header must say what the central record says, and the entry's
// data and data descriptor must fill the room up to `next` (the next record's
// offset, or the directory's) exactly. Returns where the data starts.
uint64_t CheckLocalRecord(Reader& in, const Entry& e, uint64_t next) {
    const std::string h = in.At(e.localOffset, kLocalHeaderSize, "local header");
    if (Le32(h, 0) != kLocalHeaderSignature) Fail(ArchiveDamage::HeadersDisagree, e.name + ": local header signature");
    const size_t nameSize = Le16(h, 26), extraSize = Le16(h, 28);
    if (kLocalHeaderSize + nameSize + extraSize > next - e.localOffset)
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": local header overlaps the next record");
    Entry local;
    ReadSharedFields(h, 6, local);
    local.name = in.At(e.localOffset + kLocalHeaderSize, nameSize, "local name");
    ReadExtra(in.At(e.localOffset + kLocalHeaderSize + nameSize, extraSize, "local extra field"), local, false,
              false, false, false);
    if (local.name != e.name || local.flags != e.flags || local.method != e.method || local.time != e.time ||
        local.date != e.date || !(local.aes == e.aes))
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": local header");
    // With a data descriptor the local header may leave CRC and sizes 0.
    const bool deferred = (e.flags & kFlagDataDescriptor) && local.crc == 0 && local.compressed == 0 && local.plain == 0;
    if (!deferred && (local.crc != e.crc || local.compressed != e.compressed || local.plain != e.plain))
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": local sizes");
    const uint64_t dataStart = e.localOffset + kLocalHeaderSize + nameSize + extraSize;
    if (e.compressed > in.Size() - dataStart) Fail(ArchiveDamage::Cut, e.name + ": data");
    if (e.compressed > next - dataStart) Fail(ArchiveDamage::HeadersDisagree, e.name + ": data overlaps the next record");
    const uint64_t dataEnd = dataStart + e.compressed;
    const uint64_t room = next - dataEnd;
    if (!(e.flags & kFlagDataDescriptor)) {
        if (room != 0) Fail(ArchiveDamage::HeadersDisagree, e.name + ": bytes between the data and the next record");
        return dataStart;
    }
    // The descriptor, with or without its signature, fills the room: 12 bytes,
    // or 20 with ZIP64 sizes.
    const size_t size = (e.zip64 || local.zip64) ? 20 : 12;
    uint64_t at = dataEnd;
    if (room == size + 4) {
        if (Le32(in.At(at, 4, "data descriptor"), 0) != kDescriptorSignature)
            Fail(ArchiveDamage::HeadersDisagree, e.name + ": data descriptor signature");
        at += 4;
    } else if (room != size) {
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": data descriptor does not fit");
    }
    const std::string dd = in.At(at, size, "data descriptor");
    const uint64_t compressed = size == 20 ? Le64(dd, 4) : Le32(dd, 4);
    const uint64_t plain = size == 20 ? Le64(dd, 12) : Le32(dd, 8);
    if (Le32(dd, 0) != e.crc || compressed != e.compressed || plain != e.plain)
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": data descriptor");
    return dataStart;
}

}  // namespace

Directory ReadEnd(Reader& in) {
    if (in.Size() < kEndRecordSize) Fail(ArchiveDamage::Cut, "no end record");
    // The end record sits before a comment of up to 64 KiB; ours have none.
    const uint64_t lowest = in.Size() - kEndRecordSize - std::min<uint64_t>(in.Size() - kEndRecordSize, kLargestComment);
    const std::string tail = in.At(lowest, static_cast<size_t>(in.Size() - lowest), "end record");
    size_t found = std::string::npos;
    for (size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
        if (Le32(tail, at) == kEndSignature && at + kEndRecordSize + Le16(tail, at + 20) == tail.size()) {
            found = at;
            break;
        }
    }
    if (found == std::string::npos) Fail(ArchiveDamage::Cut, "no end record");
    const uint64_t endOffset = lowest + found;
    if (Le16(tail, found + 4) != 0 || Le16(tail, found + 6) != 0) Fail(ArchiveDamage::Unsupported, "split archive");
    Directory d;
    const uint16_t entriesHere = Le16(tail, found + 8);
    const uint16_t entries = Le16(tail, found + 10);
    const uint32_t size = Le32(tail, found + 12);
    const uint32_t offset = Le32(tail, found + 16);
    if (entriesHere != entries) Fail(ArchiveDamage::HeadersDisagree, "end record entry counts");
    d.entries = entries;
    d.size = size;
    d.offset = offset;
    d.end = endOffset;

    const bool locator = endOffset >= kLocatorSize &&
                         Le32(in.At(endOffset - kLocatorSize, 4, "ZIP64 locator"), 0) == kZip64LocatorSignature;
    if (locator) {
        const std::string l = in.At(endOffset - kLocatorSize, kLocatorSize, "ZIP64 locator");
        if (Le32(l, 4) != 0 || Le32(l, 16) > 1) Fail(ArchiveDamage::Unsupported, "split archive");
        const uint64_t at = Le64(l, 8);
        const std::string z = in.At(at, kZip64EndSize, "ZIP64 end record");
        if (Le32(z, 0) != kZip64EndSignature) Fail(ArchiveDamage::HeadersDisagree, "ZIP64 end record signature");
        if (at + 12 + Le64(z, 4) != endOffset - kLocatorSize)
            Fail(ArchiveDamage::HeadersDisagree, "ZIP64 end record size");
        const uint64_t entries64 = Le64(z, 32);
        if (Le64(z, 24) != entries64) Fail(ArchiveDamage::HeadersDisagree, "ZIP64 entry counts");
        // A 32-bit field holds either its "see ZIP64" mark or the same value.
        if ((entries != 0xFFFF && entries != entries64) || (size != 0xFFFFFFFFu && size != Le64(z, 40)) ||
            (offset != 0xFFFFFFFFu && offset != Le64(z, 48)))
            Fail(ArchiveDamage::HeadersDisagree, "end records");
        d.entries = entries64;
        d.size = Le64(z, 40);
        d.offset = Le64(z, 48);
        d.end = at;
    } else if (size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) {
        Fail(ArchiveDamage::HeadersDisagree, "ZIP64 locator missing");
    }
    if (d.offset > d.end || d.size != d.end - d.offset) Fail(ArchiveDamage::HeadersDisagree, "directory position");
    // Every record takes 46 bytes at least: a count the directory cannot hold
    // is a lie, whatever the bound.
    if (d.entries > d.size / kCentralHeaderSize) Fail(ArchiveDamage::HeadersDisagree, "directory shorter than its count");
    if (d.entries > kCheckMostEntries)
        Fail(ArchiveDamage::TooManyEntries, std::to_string(d.entries) + " records in the directory");
    if (d.size > kCheckLargestDirectory)
        Fail(ArchiveDamage::TooManyEntries, std::to_string(d.size) + " bytes of directory");
    return d;
}

// The directory, read in one piece (ReadEnd has bounded its size) and parsed
// record by record.
std::vector<Entry> ReadDirectory(Reader& in, const Directory& d) {
    const std::string dir = in.At(d.offset, static_cast<size_t>(d.size), "central directory");
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(d.entries));
    size_t at = 0;
    for (uint64_t i = 0; i < d.entries; ++i) {
        if (i % kPollRecords == 0) in.Poll();
        if (dir.size() - at < kCentralHeaderSize) Fail(ArchiveDamage::HeadersDisagree, "directory shorter than its count");
        if (Le32(dir, at) != kCentralSignature) Fail(ArchiveDamage::HeadersDisagree, "central record signature");
        Entry e;
        ReadSharedFields(dir, at + 8, e);
        const size_t nameSize = Le16(dir, at + 28), extraSize = Le16(dir, at + 30), commentSize = Le16(dir, at + 32);
        if (Le16(dir, at + 34) != 0) Fail(ArchiveDamage::Unsupported, "split archive");
        e.localOffset = Le32(dir, at + 42);
        const size_t recordSize = kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (recordSize > dir.size() - at) Fail(ArchiveDamage::HeadersDisagree, "central record past the directory");
        e.name = dir.substr(at + kCentralHeaderSize, nameSize);
        const bool bigPlain = e.plain == 0xFFFFFFFFu, bigCompressed = e.compressed == 0xFFFFFFFFu,
                   bigOffset = e.localOffset == 0xFFFFFFFFu;
        ReadExtra(dir.substr(at + kCentralHeaderSize + nameSize, extraSize), e, true, bigPlain, bigCompressed,
                  bigOffset);
        entries.push_back(std::move(e));
        at += recordSize;
    }
    if (at != dir.size()) Fail(ArchiveDamage::HeadersDisagree, "directory longer than its count");
    return entries;
}

void CheckNames(const std::vector<Entry>& entries) {
    size_t backups = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == kBackupEntryName) ++backups;
        for (size_t j = 0; j < i; ++j)
            if (SameIgnoringCase(entries[i].name, entries[j].name))
                Fail(ArchiveDamage::NotABackup, entries[i].name + ": named twice");
    }
    if (backups == 0) Fail(ArchiveDamage::NotABackup, std::string("no ") + kBackupEntryName);
}

std::vector<uint64_t> CheckLayout(Reader& in, std::vector<Entry>& entries, const Directory& d) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.localOffset < b.localOffset; });
    std::vector<uint64_t> dataStarts;
    uint64_t expected = 0;
    if (!entries.empty() && entries.front().localOffset == 4 && d.offset >= 4 &&
        Le32(in.At(0, 4, "marker"), 0) == kRemovableMarker)
        expected = 4;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (i % kPollRecords == 0) in.Poll();
        if (e.localOffset != expected) {
            Fail(ArchiveDamage::HeadersDisagree, e.name + (e.localOffset < expected ? ": records overlap"
                                                                                    : ": bytes before the record"));
        }
        const uint64_t next = i + 1 < entries.size() ? entries[i + 1].localOffset : d.offset;
        if (next < e.localOffset || next > d.offset)
            Fail(ArchiveDamage::HeadersDisagree, e.name + ": record past the directory");
        dataStarts.push_back(CheckLocalRecord(in, e, next));
        expected = next;
    }
    if (expected != d.offset) Fail(ArchiveDamage::HeadersDisagree, "bytes before the directory");
    return dataStarts;
}

}  // namespace vellamont::archive_check
