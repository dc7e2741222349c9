// Archives the check must judge, each with the verdict it must give: good
// ones from our writer, Info-ZIP zip and 7-Zip, and files crafted record by
// record to overlap, to hold millions of records, to inflate past their
// recorded size, to leave a password unused or to lack the backup entry. The
// check's tests and its driver (backup/bench/archive_check_bench.cpp) go
// through the same table.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "platform/files.h"
#include "testing/codecs/deflate.h"

namespace vellamont::crafted {

inline void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// One entry written by hand, without encryption.
struct Record {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packed = 0;  // the compressed size
    uint64_t plain = 0;
    std::string data;     // as stored
    std::string centralExtra;
    std::string comment;
};

inline Record Stored(const std::string& name, const std::string& plain) {
    Record r;
    r.name = name;
    r.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
    r.packed = r.plain = plain.size();
    r.data = plain;
    return r;
}

inline Record Deflated(const std::string& name, const std::string& plain) {
    Record r = Stored(name, plain);
    r.method = 8;
    r.data = test_support::RawDeflate(plain);
    r.packed = r.data.size();
    return r;
}

// The fields local header and central record share, from the version
// needed to the name's length.
inline void PutCommonFields(std::string& h, const Record& r) {
    PutLe(h, r.method == 8 ? 20 : 10, 2);
    PutLe(h, 0, 2);  // flags
    PutLe(h, r.method, 2);
    PutLe(h, 0x74BD, 2);
    PutLe(h, 0x586F, 2);
    PutLe(h, r.crc, 4);
    PutLe(h, r.packed, 4);
    PutLe(h, r.plain, 4);
    PutLe(h, r.name.size(), 2);
}

inline std::string LocalHeader(const Record& r) {
    std::string h;
    PutLe(h, 0x04034B50, 4);
    PutCommonFields(h, r);
    PutLe(h, 0, 2);
    return h + r.name;
}

inline std::string CentralRecord(const Record& r, uint64_t localOffset) {
    std::string h;
    PutLe(h, 0x02014B50, 4);
    PutLe(h, 20, 2);
    PutCommonFields(h, r);
    PutLe(h, r.centralExtra.size(), 2);
    PutLe(h, r.comment.size(), 2);
    PutLe(h, 0, 2);
    PutLe(h, 0, 2);
    PutLe(h, 0, 4);
    PutLe(h, localOffset, 4);
    return h + r.name + r.centralExtra + r.comment;
}

// The end record, after a ZIP64 end record and locator when the count needs
// them.
inline std::string EndRecords(uint64_t count, uint64_t directorySize, uint64_t directoryOffset) {
    std::string out;
    const bool zip64 = count > 0xFFFF;
    if (zip64) {
        const uint64_t at = directoryOffset + directorySize;
        PutLe(out, 0x06064B50, 4);
        PutLe(out, 44, 8);
        PutLe(out, 45, 2);
        PutLe(out, 45, 2);
        PutLe(out, 0, 4);
        PutLe(out, 0, 4);
        PutLe(out, count, 8);
        PutLe(out, count, 8);
        PutLe(out, directorySize, 8);
        PutLe(out, directoryOffset, 8);
        PutLe(out, 0x07064B50, 4);
        PutLe(out, 0, 4);
        PutLe(out, at, 8);
        PutLe(out, 1, 4);
    }
    PutLe(out, 0x06054B50, 4);
    PutLe(out, 0, 2);
    PutLe(out, 0, 2);
    PutLe(out, zip64 ? 0xFFFF : count, 2);
    PutLe(out, zip64 ? 0xFFFF : count, 2);
    PutLe(out, directorySize, 4);
    PutLe(out, directoryOffset, 4);
    PutLe(out, 0, 2);
    return out;
}

// The records one after another, then the directory naming each once.
inline std::string Archive(const std::vector<Record>& records) {
    std::string out, directory;
    for (const Record& r : records) {
        directory += CentralRecord(r, out.size());
        out += LocalHeader(r) + r.data;
    }
    const uint64_t at = out.size();
    return out + directory + EndRecords(records.size(), directory.size(), at);
}

// The records' local headers and data once, and a directory of `copies`
// records for each, all naming the same local header.
inline std::string SharedLocalHeaders(const std::vector<Record>& records, size_t copies) {
    std::string out, directory;
    std::vector<uint64_t> offsets;
    for (const Record& r : records) {
        offsets.push_back(out.size());
        out += LocalHeader(r) + r.data;
    }
    size_t count = 0;
    for (size_t c = 0; c < copies; ++c)
        for (size_t i = 0; i < records.size(); ++i, ++count) directory += CentralRecord(records[i], offsets[0]);
    const uint64_t at = out.size();
    return out + directory + EndRecords(count, directory.size(), at);
}

// A tool of the system writing "zaloha.sql" into an archive; empty when the
// tool is missing. The tools run through a POSIX shell, which the Windows
// build does not have.
inline std::string ToolArchive(const std::string& command, const std::string& tool, const std::string& dump) {
    if (kPathDelimiter != '/') return {};
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return {};
    test_support::ScratchFolder folder;
    test_support::WriteFileBytes(folder.File("zaloha.sql"), dump);
    if (std::system(("cd '" + folder.Path() + "' && " + command + " >/dev/null 2>&1").c_str()) != 0) return {};
    return test_support::ReadFileBytes(folder.File("a.zip"));
}

struct Case {
    std::string what;
    std::string zip;       // empty: the tool that makes it is missing
    std::string password;
    ArchiveDamage expected;
    uint64_t mostInflated;  // the inflated bytes the check may spend at most
};

// Every case of the table; `mostInflated` of a good one is its dump's size.
inline std::vector<Case> Cases() {
    using stream_fixtures::ArchiveOf;
    const std::string sql = test_support::SqlDump(300000);
    const std::string ours = ArchiveOf(sql, "heslo", {65536});
    const std::string oursPlain = ArchiveOf(sql, "", {65536});
    std::vector<Case> cases;
    auto add = [&](std::string what, std::string zip, std::string password, ArchiveDamage expected,
                   uint64_t mostInflated) {
        cases.push_back({std::move(what), std::move(zip), std::move(password), expected, mostInflated});
    };
    const uint64_t whole = sql.size();
    add("ours, ZipCrypto", ours, "heslo", ArchiveDamage::None, whole);
    add("ours, AES-256", ArchiveOf(sql, "heslo", {65536}, ZipEncryption::Aes256), "heslo", ArchiveDamage::None,
        whole);
    add("ours, no password", oursPlain, "", ArchiveDamage::None, whole);
    add("ours, no password, checked with one", oursPlain, "heslo", ArchiveDamage::PlainEntry, 0);
    add("Info-ZIP zip -P", ToolArchive("zip -q -P heslo a.zip zaloha.sql", "zip", sql), "heslo",
        ArchiveDamage::None, whole);
    add("7-Zip ZipCrypto", ToolArchive("7zz a -tzip -pheslo -mem=ZipCrypto a.zip zaloha.sql", "7zz", sql), "heslo",
        ArchiveDamage::None, whole);
    add("7-Zip AES-256", ToolArchive("7zz a -tzip -pheslo -mem=AES256 a.zip zaloha.sql", "7zz", sql), "heslo",
        ArchiveDamage::None, whole);
    add("cut by one byte", ours.substr(0, ours.size() - 1), "heslo", ArchiveDamage::Cut, 0);
    add("cut in the data", ours.substr(0, ours.size() / 2), "heslo", ArchiveDamage::Cut, 0);
    add("without zaloha.sql", Archive({Deflated("jina.sql", sql)}), "", ArchiveDamage::NotABackup, 0);
    add("zaloha.sql twice", Archive({Deflated("zaloha.sql", sql), Stored("ZALOHA.SQL", "x")}), "",
        ArchiveDamage::NotABackup, 0);
    add("two records naming one local header",
        SharedLocalHeaders({Deflated("zaloha.sql", sql), Stored("kopie.sql", "")}, 1), "",
        ArchiveDamage::HeadersDisagree, 0);
    {
        // The second entry's local header and data sit inside the first's.
        const Record inner = Stored("vnitrni.sql", "x");
        const std::string innerBytes = LocalHeader(inner) + inner.data;
        const Record outer = Stored("zaloha.sql", std::string(100, '-') + innerBytes + std::string(100, '-'));
        const std::string body = LocalHeader(outer) + outer.data;
        const std::string directory =
            CentralRecord(outer, 0) + CentralRecord(inner, LocalHeader(outer).size() + 100);
        add("a record inside another's data", body + directory + EndRecords(2, directory.size(), body.size()), "",
            ArchiveDamage::HeadersDisagree, 0);
    }
    {
        // Room between the last data and the directory.
        const Record r = Deflated("zaloha.sql", sql);
        const std::string body = LocalHeader(r) + r.data + std::string(64, '\0');
        const std::string directory = CentralRecord(r, 0);
        add("bytes between the data and the directory",
            body + directory + EndRecords(1, directory.size(), body.size()), "", ArchiveDamage::HeadersDisagree, 0);
    }
    {
        // 16 MiB of zeros deflate to about 16 KB; the records say 1 MiB.
        Record bomb = Deflated("zaloha.sql", std::string(1 << 20, '\0'));
        bomb.data = test_support::RawDeflate(std::string(16 << 20, '\0'));
        bomb.packed = bomb.data.size();
        add("deflate bomb past its recorded size", Archive({bomb}), "", ArchiveDamage::BadData, (1 << 20) + 1);
        bomb.plain = 0xFFFFFFF0u;
        add("a size deflate cannot reach", Archive({bomb}), "", ArchiveDamage::HeadersDisagree, 0);
    }
    {
        Record big = Stored("zaloha.sql", "");
        big.centralExtra = std::string(0xFFFF, '\0');
        big.centralExtra[0] = 0x55;  // a tag of nobody's, its length the rest
        big.centralExtra[2] = static_cast<char>(0xFB);
        big.centralExtra[3] = static_cast<char>(0xFF);
        big.comment = std::string(0xFFFF, 'c');
        Record other = big;
        other.name = "jina.sql";
        const std::string body = LocalHeader(big) + LocalHeader(other);
        const std::string directory = CentralRecord(big, 0) + CentralRecord(other, LocalHeader(big).size());
        add("a directory past 256 KiB", body + directory + EndRecords(2, directory.size(), body.size()), "",
            ArchiveDamage::TooManyEntries, 0);
    }
    add("3,000 records over one 16 MiB entry",
        SharedLocalHeaders({Stored("zaloha.sql", stream_fixtures::RandomBytes(16 << 20, 3))}, 3000), "",
        ArchiveDamage::TooManyEntries, 0);
    {
        // 2 million empty entries, their records of 46 bytes each (92 MB).
        Record empty = Stored("", "");
        std::string body = LocalHeader(Stored("zaloha.sql", ""));
        const std::string one = CentralRecord(empty, 0);
        const size_t count = 2000000;
        std::string directory;
        directory.reserve(one.size() * count);
        for (size_t i = 0; i < count; ++i) directory += one;
        const uint64_t at = body.size();
        body += directory;
        body += EndRecords(count, directory.size(), at);
        add("2 million empty entries", std::move(body), "", ArchiveDamage::TooManyEntries, 0);
    }
    return cases;
}

}  // namespace vellamont::crafted
