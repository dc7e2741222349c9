#include "backup/archive_check_entry.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "backup/pkware_cipher.h"
#include "backup/winzip_aes.h"
#include "backup/zip_records.h"

namespace vellamont::archive_check {

namespace {

constexpr uint16_t kFlagStrongEncryption = 0x40;
constexpr size_t kChunk = 64 * 1024;
// Deflate's ceiling: 258 bytes from a 2-bit match, plus a block's slack.
constexpr uint64_t kDeflateMostRatio = 1032;
constexpr uint64_t kDeflateSlack = 1032;

// Inflates or copies the entry's plain data as it comes, keeping its CRC-32
// and length, and stops one byte past the recorded size; a fault is
// remembered, not thrown, so an AES entry's code is still checked over all of
// its data first.
class PlainSink {
public:
    PlainSink(uint16_t method, uint64_t recorded, Reader& in, const ArchivePlainOutput* output)
        : method_(method), recorded_(recorded), in_(in), output_(output) {
        if (method_ == 8 && inflateInit2(&z_, -MAX_WBITS) != Z_OK) fault_ = "inflate could not start";
        inflating_ = method_ == 8 && fault_.empty();
    }
    ~PlainSink() {
        if (inflating_) inflateEnd(&z_);
    }
    PlainSink(const PlainSink&) = delete;
    PlainSink& operator=(const PlainSink&) = delete;

    void Put(const uint8_t* data, size_t size) {
        if (!fault_.empty() || size == 0) return;
        if (method_ == 0) {
            Count(data, size);
            return;
        }
        if (ended_) {
            fault_ = "data after the deflate stream's end";
            return;
        }
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(size);
        while (z_.avail_in > 0 && !ended_ && fault_.empty()) {
            const int rc = Step();
            if (rc == Z_BUF_ERROR && z_.avail_out != 0) break;
        }
        if (ended_ && z_.avail_in > 0 && fault_.empty()) fault_ = "data after the deflate stream's end";
    }

    // Whether the data ended where it should: a deflate stream at its end.
    bool Whole() {
        if (!fault_.empty()) return false;
        if (method_ == 0) return true;
        // Output inflate still holds for input it has taken.
        while (!ended_ && fault_.empty()) {
            z_.next_in = nullptr;
            z_.avail_in = 0;
            const int rc = Step();
            if (!ended_ && (rc != Z_OK || z_.avail_out != 0)) {
                if (fault_.empty()) fault_ = "deflate stream ends early";
            }
        }
        return fault_.empty();
    }

    const std::string& Fault() const { return fault_; }
    uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
    uint64_t Length() const { return length_; }

private:
    // One call of inflate with room for at most one byte past the recorded
    // size, so a bomb stops there.
    int Step() {
        const uint64_t room = recorded_ - std::min(recorded_, length_) + 1;
        z_.next_out = out_;
        z_.avail_out = static_cast<uInt>(std::min<uint64_t>(sizeof out_, room));
        const uInt offered = z_.avail_out;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            fault_ = "compressed data";
            return rc;
        }
        const size_t produced = offered - z_.avail_out;
        Count(out_, produced);
        in_.Worked(produced);
        ended_ = rc == Z_STREAM_END;
        return rc;
    }

    void Count(const uint8_t* data, size_t size) {
        crc_ = crc32(crc_, data, static_cast<uInt>(size));
        length_ += size;
        if (length_ > recorded_) fault_ = "longer than recorded";
        if (output_ && size > 0) (*output_)(data, size);
    }

    uint16_t method_;
    uint64_t recorded_;
    Reader& in_;
    const ArchivePlainOutput* output_;  // null: the bytes are only counted
    z_stream z_{};
    bool inflating_ = false;
    bool ended_ = false;
    std::string fault_;
    uLong crc_ = crc32(0, nullptr, 0);
    uint64_t length_ = 0;
    uint8_t out_[64 * 1024];
};

}  // namespace

void CheckEntry(Reader& in, const Entry& e, uint64_t dataStart, const std::string& password, ArchiveCheckResult& r,
                const ArchivePlainOutput& output) {
    if (e.flags & kFlagStrongEncryption) Fail(ArchiveDamage::Unsupported, e.name + ": strong encryption");
    const bool enciphered = (e.flags & kFlagEncrypted) != 0;
    const bool aes = e.method == kAesMethod;
    if (aes != e.aes.present || (aes && !enciphered)) Fail(ArchiveDamage::HeadersDisagree, e.name + ": AES fields");
    const uint16_t method = aes ? e.aes.realMethod : e.method;
    if (method != 0 && method != 8) Fail(ArchiveDamage::Unsupported, e.name + ": method");
    if (aes && e.aes.strength != kAes256Strength) Fail(ArchiveDamage::Unsupported, e.name + ": AES strength");
    if (enciphered && password.empty()) Fail(ArchiveDamage::WrongPassword, e.name + ": no password");
    if (!enciphered && !password.empty()) Fail(ArchiveDamage::PlainEntry, e.name + ": not enciphered");

    const uint64_t overhead = !enciphered ? 0 : aes ? kAesOverhead : kEncryptionHeaderSize;
    if (e.compressed < overhead) Fail(ArchiveDamage::HeadersDisagree, e.name + ": shorter than its encryption");
    const uint64_t packed = e.compressed - overhead;
    // Sizes the data cannot give are refused before any work on it.
    if (method == 0 && e.plain != packed) Fail(ArchiveDamage::HeadersDisagree, e.name + ": stored sizes");
    if (method == 8 && e.plain > packed * kDeflateMostRatio + kDeflateSlack)
        Fail(ArchiveDamage::HeadersDisagree, e.name + ": more than deflate can give");

    uint64_t at = dataStart;
    uint64_t left = packed;
    std::unique_ptr<PkwareCipher> pkware;
    std::unique_ptr<WinZipAesCipher> winzip;
    if (enciphered && aes) {
        const std::string head = in.At(at, kAesSaltSize + kAesVerifierSize, "salt");
        winzip = std::make_unique<WinZipAesCipher>(password, reinterpret_cast<const uint8_t*>(head.data()));
        if (head.compare(kAesSaltSize, kAesVerifierSize, reinterpret_cast<const char*>(winzip->Verifier()),
                         kAesVerifierSize) != 0)
            Fail(ArchiveDamage::WrongPassword, e.name + ": AES verifier");
        at += kAesSaltSize + kAesVerifierSize;
    } else if (enciphered) {
        std::string head = in.At(at, kEncryptionHeaderSize, "encryption header");
        pkware = std::make_unique<PkwareCipher>(password);
        auto* bytes = reinterpret_cast<uint8_t*>(&head[0]);
        pkware->Decipher(bytes, bytes, kEncryptionHeaderSize);
        // The last header byte is the CRC's high byte, or the time's with a
        // data descriptor.
        const uint8_t check = (e.flags & kFlagDataDescriptor) ? static_cast<uint8_t>(e.time >> 8)
                                                              : static_cast<uint8_t>(e.crc >> 24);
        if (bytes[kEncryptionHeaderSize - 1] != check) Fail(ArchiveDamage::WrongPassword, e.name + ": check byte");
        at += kEncryptionHeaderSize;
    }

    PlainSink sink(method, e.plain, in, output && e.name == kBackupEntryName ? &output : nullptr);
    std::vector<uint8_t> buffer(kChunk);
    // The sink's count reaches the result also when the entry fails.
    struct Tally {
        ArchiveCheckResult& r;
        const PlainSink& sink;
        ~Tally() { r.inflatedBytes += sink.Length(); }
    } tally{r, sink};
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        in.Into(at, buffer.data(), n);
        if (winzip) winzip->Decipher(buffer.data(), buffer.data(), n);
        if (pkware) pkware->Decipher(buffer.data(), buffer.data(), n);
        sink.Put(buffer.data(), n);
        at += n;
        left -= n;
    }
    if (winzip) {
        uint8_t code[kAesAuthCodeSize];
        winzip->AuthCode(code);
        const std::string stored = in.At(at, kAesAuthCodeSize, "authentication code");
        if (stored.compare(0, kAesAuthCodeSize, reinterpret_cast<const char*>(code), kAesAuthCodeSize) != 0)
            Fail(ArchiveDamage::BadAuthCode, e.name + ": authentication code");
    }
    if (!sink.Whole()) Fail(ArchiveDamage::BadData, e.name + ": " + sink.Fault());
    if (sink.Length() != e.plain) Fail(ArchiveDamage::BadData, e.name + ": length");
    // AE-2 leaves the CRC field 0: its code stands for the CRC.
    const bool crcKept = !(aes && e.aes.vendorVersion == kAesVendorVersion);
    if (crcKept && sink.Crc() != e.crc) Fail(ArchiveDamage::BadCrc, e.name + ": CRC-32");
    if (!crcKept && e.crc != 0) Fail(ArchiveDamage::HeadersDisagree, e.name + ": AE-2 CRC");
    ++r.entries;
    r.plainBytes += sink.Length();
}

}  // namespace vellamont::archive_check
