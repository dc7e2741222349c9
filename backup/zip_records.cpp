// The ZIP record layouts, 32-bit and ZIP64.
#include "backup/zip_records.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "common/little_endian.h"
#include "platform/files.h"

namespace vellamont {

namespace {

constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kZip64ExtraTag = 0x0001;
constexpr uint64_t kZip64EndRecordRest = 44;  // the ZIP64 end record after its signature and size

std::atomic<uint64_t> gZip64Threshold{0xFFFFFFFFu};

bool Big(uint64_t value) { return value >= gZip64Threshold.load(); }

uint32_t Field32(uint64_t value) { return Big(value) ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

// The fields a local header and a central record hold alike, from "version
// needed to extract" to the extra field's length, in their common order.
void PutSharedFields(std::string& out, const TZipItem& item, bool zip64, size_t extraSize) {
    PutLe16(out, item.versionNeeded);
    PutLe16(out, item.flags);
    PutLe16(out, item.method);
    PutLe16(out, item.lastModTime);
    PutLe16(out, item.lastModDate);
    PutLe32(out, item.crc32);
    PutLe32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(item.compressedSize));
    PutLe32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(item.uncompressedSize));
    PutLe16(out, static_cast<uint16_t>(item.fileName.size()));
    PutLe16(out, static_cast<uint16_t>(extraSize));
}

bool HasHighByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

}  // namespace

std::string FormStoredName(const std::string& name, TStoreOptions options) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '/', '\\');
    if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '\\') {
        s.erase(0, 3);
    } else if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
        // \\server\share\ goes with the backslash that ends the share name.
        const size_t serverEnd = s.find('\\', 2);
        const size_t shareEnd = serverEnd == std::string::npos ? serverEnd : s.find('\\', serverEnd + 1);
        if (shareEnd != std::string::npos) s.erase(0, shareEnd + 1);
    }
    if (s.size() > 1 && s[0] == '\\') s.erase(0, 1);
    if (options & soStripPath) {
        const size_t last = s.rfind('\\');
        if (last != std::string::npos) s.erase(0, last + 1);
    }
    if (options & soRemoveDots)
        while (s.compare(0, 3, "..\\") == 0) s.erase(0, 3);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

uint16_t VersionMadeByForName(const std::string& name) {
    // The names we pass to the file functions are Windows-1250 text, so a
    // byte of 128 or more in the full path marks the name as Windows text.
    const std::string fullPath = IsFullPath(name) ? name : CurrentDirectory() + kPathDelimiter + name;
    return static_cast<uint16_t>(20 | (HasHighByte(fullPath) ? kHostWindows << 8 : 0));
}

DosStamp ToDosStamp(const LocalDateTime& when) {
    DosStamp stamp;
    if (when.year < 1980 || when.year > 2107) return stamp;
    stamp.time = static_cast<uint16_t>(when.hour * 2048 + when.minute * 32 + when.second / 2);
    stamp.date = static_cast<uint16_t>((when.year - 1980) * 512 + when.month * 32 + when.day);
    return stamp;
}

uint64_t Zip64Threshold() { return gZip64Threshold.load(); }

void SetZip64ThresholdForTests(uint64_t threshold) { gZip64Threshold.store(threshold); }

bool NeedsZip64(const TZipItem& item) { return Big(item.compressedSize) || Big(item.uncompressedSize); }

std::string LocalHeader(const TZipItem& item) {
    const bool zip64 = NeedsZip64(item);
    std::string h;
    PutLe32(h, kLocalHeaderSignature);
    PutSharedFields(h, item, zip64, item.extraField.size() + (zip64 ? kZip64LocalExtraSize : 0));
    h += item.fileName;
    if (zip64) {
        // A local header's ZIP64 field holds both sizes, whatever fits.
        PutLe16(h, kZip64ExtraTag);
        PutLe16(h, 16);
        PutLe64(h, item.uncompressedSize);
        PutLe64(h, item.compressedSize);
    }
    h += item.extraField;
    return h;
}

std::string DataDescriptor(const TZipItem& item) {
    std::string d;
    PutLe32(d, item.crc32);
    if (NeedsZip64(item)) {
        PutLe64(d, item.compressedSize);
        PutLe64(d, item.uncompressedSize);
    } else {
        PutLe32(d, static_cast<uint32_t>(item.compressedSize));
        PutLe32(d, static_cast<uint32_t>(item.uncompressedSize));
    }
    return d;
}

std::string CentralRecord(const TZipItem& item) {
    const bool zip64 = NeedsZip64(item);
    // A central ZIP64 field holds, in this order, only the values whose
    // 32-bit field reads 0xFFFFFFFF.
    std::string extra64;
    if (zip64) {
        PutLe64(extra64, item.uncompressedSize);
        PutLe64(extra64, item.compressedSize);
    }
    if (Big(item.localHeaderOffset)) PutLe64(extra64, item.localHeaderOffset);
    std::string extra;
    if (!extra64.empty()) {
        PutLe16(extra, kZip64ExtraTag);
        PutLe16(extra, static_cast<uint16_t>(extra64.size()));
        extra += extra64;
    }
    extra += item.extraField;

    std::string r;
    PutLe32(r, kCentralSignature);
    PutLe16(r, item.versionMadeBy);
    PutSharedFields(r, item, zip64, extra.size());
    PutLe16(r, static_cast<uint16_t>(item.comment.size()));
    PutLe16(r, item.diskNumberStart);
    PutLe16(r, item.internalAttributes);
    PutLe32(r, item.externalAttributes);
    PutLe32(r, Field32(item.localHeaderOffset));
    r += item.fileName;
    r += extra;
    r += item.comment;
    return r;
}

std::string EndRecords(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset, bool zip64Entries) {
    const bool manyEntries = entries >= 0xFFFF;
    const bool zip64 = zip64Entries || manyEntries || Big(directorySize) || Big(directoryOffset);
    std::string out;
    if (zip64) {
        const uint64_t recordOffset = directoryOffset + directorySize;
        PutLe32(out, kZip64EndSignature);
        PutLe64(out, kZip64EndRecordRest);
        PutLe16(out, kVersionZip64);  // made by
        PutLe16(out, kVersionZip64);  // needed
        PutLe32(out, 0);              // this disk
        PutLe32(out, 0);              // the disk where the directory starts
        PutLe64(out, entries);
        PutLe64(out, entries);
        PutLe64(out, directorySize);
        PutLe64(out, directoryOffset);
        PutLe32(out, kZip64LocatorSignature);
        PutLe32(out, 0);  // the disk of the ZIP64 end record
        PutLe64(out, recordOffset);
        PutLe32(out, 1);  // disks in all
    }
    const uint16_t count = manyEntries ? 0xFFFF : static_cast<uint16_t>(entries);
    PutLe32(out, kEndSignature);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, count);
    PutLe16(out, count);
    PutLe32(out, Field32(directorySize));
    PutLe32(out, Field32(directoryOffset));
    PutLe16(out, 0);
    return out;
}

}  // namespace vellamont
