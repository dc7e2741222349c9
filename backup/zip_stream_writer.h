// ZipStreamWriter: writes an archive of one entry straight into a file while
// the entry's compressed data is still arriving. Below the ZIP64 switch
// points (sizes of 0xFFFFFFFF and more, a central directory starting there)
// it is the 32-bit layout TZipWriter gives the same entry; past them it adds
// the ZIP64 fields and end records, where TZipWriter refuses the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backup/pkware_cipher.h"
#include "backup/written_digest.h"
#include "backup/zip_records.h"
#include "platform/files.h"
#include "platform/random.h"

namespace vellamont {

class WinZipAesCipher;

// How an entry with a password is enciphered: traditional PKWARE encryption,
// or WinZip's AES-256 (AE-2).
enum class ZipEncryption { ZipCrypto, Aes256 };

struct ZipEntrySpec {
    std::string storedName;       // as stored, '/' separated
    uint16_t versionMadeBy = 20;  // low byte raised to 45 for a ZIP64 entry
    uint16_t levelFlags = 0;      // general-purpose bits 1-2 of the deflate level
    std::string password;         // empty: not enciphered
    ZipEncryption encryption = ZipEncryption::ZipCrypto;
    DosStamp stamp;
    bool removable = false;       // the target drive is removable: "PK00" leads
};

// The entry's data arrives deflated through PutDeflated; Finish then writes
// the headers and records. When deflating made the entry larger than the
// plain data, Finish writes the entry stored instead, into a second file made
// by inflating the first one's data back, so the plain data is never needed
// twice. Everything written goes to `path` (and `sparePath` for that case);
// the finished archive is the file named by CompletedPath(), flushed to disk.
// A writer destroyed before Release() removes the files it made.
class ZipStreamWriter {
public:
    ZipStreamWriter(std::string path, std::string sparePath, ZipEntrySpec spec, RandomSource random);
    ~ZipStreamWriter();
    ZipStreamWriter(const ZipStreamWriter&) = delete;
    ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

    // The next bytes of the raw deflate stream.
    void PutDeflated(const uint8_t* data, size_t size);
    // Ends the archive for plain data of that CRC-32 and length; an empty
    // entry is stored, without whatever deflate data was put for it.
    void Finish(uint32_t crc, uint64_t plainSize);

    const std::string& CompletedPath() const { return *completed_; }
    uint64_t ArchiveSize() const { return archiveSize_; }
    // The finished file's pieces: up to the entry's data (the removable-drive
    // marker and the local header), the data, and the rest.
    const WrittenDigest& Digest() const { return digest_; }
    // The completed file is the caller's now (renamed into place).
    void Release();

private:
    void StartFile();
    void Emit(const uint8_t* data, size_t size);
    void WriteEncryptionHeader();
    size_t EncryptionHeaderSize() const;
    void WriteAuthCode();
    void FlushBuffer();
    void WriteData(const uint8_t* data, size_t size);
    void WriteTail(uint64_t dataEnd);
    void InsertZip64Room(uint64_t dataEnd);
    void RewriteStored(uint64_t dataEnd);
    void DropEntryData();

    std::string path_;
    std::string sparePath_;
    ZipEntrySpec spec_;
    RandomSource random_;
    std::unique_ptr<FileStream> file_;
    std::unique_ptr<PkwareCipher> cipher_;
    bool aesMode_ = false;                // AES: aes_ is made with the salt
    std::unique_ptr<WinZipAesCipher> aes_;
    std::vector<uint8_t> buffer_;
    size_t buffered_ = 0;
    uint64_t headerOffset_ = 0;
    uint64_t dataStart_ = 0;
    uint64_t entryBytes_ = 0;
    bool headerDrawn_ = false;
    TZipItem item_;
    uint64_t archiveSize_ = 0;
    uint32_t dataCrc_ = 0;  // of the entry's data bytes written so far
    WrittenDigest digest_;
    const std::string* completed_ = &path_;
    bool madePath_ = false;
    bool madeSpare_ = false;
};

}  // namespace vellamont
