// Fuzz target: the archive check (CheckArchive) over any bytes, as the
// archives window and the backup's read-back run it on a file of the folder.
//
// Input: byte 0 bit 0 sets the password "heslo" (else none); byte 1 chooses
// the short reads' sizes and the progress call that cancels; the rest is the
// archive. Checked besides crashes and sanitizer reports:
// - the same verdict, detail and counts whether the stream gives whole reads
//   or short reads of sizes taken from the input;
// - bytes read at most twice the file's size plus 84, bytes inflated at most
//   1032 per byte of the file plus 1033 per record (the bounds stated in
//   backup/archive_check.cpp);
// - the progress reports only grow, stay within the size, and a cancel is
//   the last call and ends the check as Cancelled;
// - a good verdict only for what an independent reading proves: exactly one
//   "zaloha.sql", every entry enciphered when a password is set, and each
//   entry's data deciphered and inflated by zlib to exactly its recorded size
//   with its CRC-32 (or AES code) agreeing.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "backup/archive_check.h"
#include "backup/pkware_cipher.h"
#include "backup/winzip_aes.h"
#include "common/stream.h"
#include "fuzz/fuzz_support.h"

using namespace vellamont;

namespace {

// A read-only stream over the bytes whose reads give `pieces`-chosen sizes,
// counting every byte it hands out.
class PiecesStream final : public Stream {
public:
    PiecesStream(const std::string& bytes, const std::string& pieces) : bytes_(bytes), pieces_(pieces) {}

    size_t Read(void* buffer, size_t count) override {
        if (position_ >= bytes_.size() || count == 0) return 0;
        size_t n = std::min<uint64_t>(count, bytes_.size() - position_);
        if (!pieces_.empty()) {
            n = std::min<size_t>(n, 1 + static_cast<uint8_t>(pieces_[next_++ % pieces_.size()]));
        }
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        read_ += n;
        return n;
    }
    void Write(const void*, size_t) override { fuzz::Fail("the check wrote to the archive"); }
    uint64_t Size() const override { return bytes_.size(); }
    uint64_t Position() const override { return position_; }
    void Seek(uint64_t position) override { position_ = position; }
    void SetSize(uint64_t) override { fuzz::Fail("the check changed the archive's size"); }

    uint64_t BytesRead() const { return read_; }

private:
    const std::string& bytes_;
    std::string pieces_;
    size_t next_ = 0;
    uint64_t position_ = 0;
    uint64_t read_ = 0;
};

uint16_t Le16(const std::string& b, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Le32(const std::string& b, uint64_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
uint64_t Le64(const std::string& b, uint64_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

// The independent reading of an archive the check called good. Any doubt
// is a finding: the check must not call good what this cannot prove.
void ProveGood(const std::string& zip, const std::string& password, const ArchiveCheckResult& r) {
    auto need = [&](bool condition, const char* what) { fuzz::Check(condition, "a good verdict without proof", what); };
    auto within = [&](uint64_t at, uint64_t count) { return at <= zip.size() && count <= zip.size() - at; };
    // The end record: the last one whose comment reaches the file's end.
    uint64_t end = UINT64_MAX;
    for (uint64_t at = zip.size() >= 22 ? zip.size() - 22 + 1 : 0; at-- > 0;) {
        if (Le32(zip, at) == 0x06054B50 && at + 22 + Le16(zip, at + 20) == zip.size()) {
            end = at;
            break;
        }
    }
    need(end != UINT64_MAX, "no end record");
    uint64_t count = Le16(zip, end + 10), dirOffset = Le32(zip, end + 16);
    if (end >= 20 && Le32(zip, end - 20) == 0x07064B50) {
        const uint64_t z = Le64(zip, end - 20 + 8);
        need(within(z, 56), "ZIP64 end record");
        count = Le64(zip, z + 32);
        dirOffset = Le64(zip, z + 48);
    }
    need(count == r.entries && count >= 1, "entry count");
    uint64_t at = dirOffset, backups = 0, plainTotal = 0;
    for (uint64_t i = 0; i < count; ++i) {
        need(within(at, 46) && Le32(zip, at) == 0x02014B50, "central record");
        const uint16_t flags = Le16(zip, at + 8), method = Le16(zip, at + 10);
        const uint32_t crc = Le32(zip, at + 16);
        uint64_t packed = Le32(zip, at + 20), plain = Le32(zip, at + 24), local = Le32(zip, at + 42);
        const uint64_t n = Le16(zip, at + 28), m = Le16(zip, at + 30), k = Le16(zip, at + 32);
        need(within(at + 46, n + m + k), "central record size");
        const std::string name = zip.substr(at + 46, n);
        const std::string extra = zip.substr(at + 46 + n, m);
        uint16_t realMethod = method, aesVersion = 0;
        for (uint64_t e = 0; e + 4 <= extra.size(); e += 4 + Le16(extra, e + 2)) {
            const uint16_t tag = Le16(extra, e), length = Le16(extra, e + 2);
            need(e + 4 + length <= extra.size(), "extra field");
            uint64_t p = e + 4;
            if (tag == 0x0001) {
                for (uint64_t* field : {&plain, &packed, &local}) {
                    if (*field != 0xFFFFFFFFu) continue;
                    need(p + 8 <= e + 4 + length, "ZIP64 field");
                    *field = Le64(extra, p);
                    p += 8;
                }
            } else if (tag == 0x9901) {
                need(length == 7, "AES field");
                aesVersion = Le16(extra, p);
                realMethod = Le16(extra, p + 5);
            }
        }
        if (name == "zaloha.sql") ++backups;
        const bool enciphered = (flags & 1) != 0;
        need(enciphered == !password.empty(), "encryption against the password");
        need(within(local, 30) && Le32(zip, local) == 0x04034B50, "local header");
        uint64_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
        need(within(data, packed), "data within the file");
        std::string bytes = zip.substr(data, packed);
        bool codeAgrees = false;
        if (enciphered && method == 99) {
            need(bytes.size() >= kAesOverhead, "AES overhead");
            WinZipAesCipher aes(password, reinterpret_cast<const uint8_t*>(bytes.data()));
            std::string body = bytes.substr(kAesSaltSize + kAesVerifierSize, bytes.size() - kAesOverhead);
            aes.Decipher(reinterpret_cast<const uint8_t*>(body.data()), reinterpret_cast<uint8_t*>(&body[0]),
                         body.size());
            uint8_t code[kAesAuthCodeSize];
            aes.AuthCode(code);
            codeAgrees = std::memcmp(code, bytes.data() + bytes.size() - kAesAuthCodeSize, kAesAuthCodeSize) == 0;
            need(codeAgrees, "AES code");
            bytes = body;
        } else if (enciphered) {
            need(bytes.size() >= kEncryptionHeaderSize, "encryption header");
            PkwareCipher cipher(password);
            cipher.Decipher(reinterpret_cast<const uint8_t*>(bytes.data()), reinterpret_cast<uint8_t*>(&bytes[0]),
                            bytes.size());
            bytes = bytes.substr(kEncryptionHeaderSize);
        }
        std::string out;
        if (realMethod == 0) {
            out = bytes;
        } else {
            need(realMethod == 8, "method");
            z_stream z{};
            need(inflateInit2(&z, -15) == Z_OK, "inflate");
            z.next_in = reinterpret_cast<Bytef*>(&bytes[0]);
            z.avail_in = static_cast<uInt>(bytes.size());
            int rc = Z_OK;
            char buffer[65536];
            while (rc == Z_OK && out.size() <= plain) {
                z.next_out = reinterpret_cast<Bytef*>(buffer);
                z.avail_out = sizeof buffer;
                rc = inflate(&z, Z_NO_FLUSH);
                out.append(buffer, sizeof buffer - z.avail_out);
                if (rc == Z_BUF_ERROR && z.avail_out != 0) break;
            }
            const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
            inflateEnd(&z);
            need(whole, "a whole deflate stream over the whole data");
        }
        need(out.size() == plain, "the recorded size");
        const uint32_t actual =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
        need(actual == crc || (aesVersion == 2 && codeAgrees), "CRC-32 or AES code");
        plainTotal += plain;
        at += 46 + n + m + k;
    }
    need(backups == 1, "one zaloha.sql");
    need(plainTotal == r.plainBytes && r.plainBytes == r.inflatedBytes, "plain bytes");
}

bool SameOutcome(const ArchiveCheckResult& a, const ArchiveCheckResult& b) {
    return a.damage == b.damage && a.detail == b.detail && a.entries == b.entries && a.plainBytes == b.plainBytes &&
           a.inflatedBytes == b.inflatedBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string password = (data[0] & 1) ? "heslo" : "";
    const uint8_t choice = data[1];
    const std::string zip(reinterpret_cast<const char*>(data) + 2, size - 2);

    // Whole reads, with the progress watched.
    PiecesStream whole(zip, std::string());
    uint64_t lastDone = 0, calls = 0;
    const ArchiveCheckResult r = CheckArchive(whole, password, [&](uint64_t done, uint64_t total) {
        fuzz::Check(total == zip.size(), "progress total", std::to_string(total));
        fuzz::Check(done >= lastDone && done <= total, "progress went back or past the end");
        lastDone = done;
        ++calls;
        return true;
    });
    fuzz::Check(r.damage != ArchiveDamage::Cancelled, "cancelled without a cancel");
    fuzz::Check(r.damage != ArchiveDamage::Unreadable, "a memory stream unreadable", r.detail);
    fuzz::Check(whole.BytesRead() <= 2 * zip.size() + 84, "read more than twice the file",
                std::to_string(whole.BytesRead()));
    fuzz::Check(r.inflatedBytes <= 1032 * zip.size() + 1033 * kCheckMostEntries, "inflated past the bound",
                std::to_string(r.inflatedBytes));
    if (r.damage == ArchiveDamage::None) ProveGood(zip, password, r);

    // Short reads of sizes taken from the input's own bytes.
    const std::string pieces = zip.substr(0, std::min<size_t>(zip.size(), 1 + choice % 64));
    PiecesStream shortReads(zip, pieces);
    const ArchiveCheckResult s = CheckArchive(shortReads, password);
    fuzz::Check(SameOutcome(r, s), "short reads changed the verdict", r.detail + " / " + s.detail);

    // A cancel at one of the calls the whole run made is the last call.
    if (calls > 0) {
        const uint64_t stopAt = 1 + choice % calls;
        uint64_t seen = 0;
        PiecesStream again(zip, std::string());
        const ArchiveCheckResult c = CheckArchive(again, password, [&](uint64_t, uint64_t) {
            ++seen;
            fuzz::Check(seen <= stopAt, "called again after a cancel");
            return seen < stopAt;
        });
        fuzz::Check(c.damage == ArchiveDamage::Cancelled, "a cancel not honoured", c.detail);
    }
    return 0;
}
