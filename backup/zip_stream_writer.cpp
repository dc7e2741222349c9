// The streaming one-entry archive writer: buffered, enciphering writes into
// the file, then the headers and records once the sizes are known.
#include "backup/zip_stream_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "backup/winzip_aes.h"
#include "common/allocation_probe.h"
#include "common/little_endian.h"
#include "common/secure_wipe.h"

namespace vellamont {

namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

ZipStreamWriter::ZipStreamWriter(std::string path, std::string sparePath, ZipEntrySpec spec, RandomSource random)
    : path_(std::move(path)), sparePath_(std::move(sparePath)), spec_(std::move(spec)), random_(std::move(random)) {
    AllocationProbe("archive buffer");
    buffer_.resize(kBufferSize);
    aesMode_ = !spec_.password.empty() && spec_.encryption == ZipEncryption::Aes256;
    if (!spec_.password.empty() && !aesMode_) cipher_ = std::make_unique<PkwareCipher>(spec_.password);
    item_.fileName = spec_.storedName;
    // The AES extra field's size is known now; its method once Finish decides.
    if (aesMode_) item_.extraField = AesExtraField(8);
    headerOffset_ = spec_.removable ? 4 : 0;
    // Room for the local header, written once the sizes and the CRC are known.
    dataStart_ = headerOffset_ + kLocalHeaderSize + item_.fileName.size() + item_.extraField.size();
    file_ = FileStream::Create(path_, FileShare::None);
    madePath_ = true;
    try {
        StartFile();
    } catch (...) {
        // No destructor runs for a writer that was never made: the new file
        // (on a full disk, say) goes here.
        file_.reset();
        RemoveFile(path_);
        throw;
    }
}

ZipStreamWriter::~ZipStreamWriter() {
    file_.reset();
    if (madePath_) RemoveFile(path_);
    if (madeSpare_) RemoveFile(sparePath_);
    SecureWipe(spec_.password);
}

// The removable-drive marker, then room up to the entry's data.
void ZipStreamWriter::StartFile() {
    if (spec_.removable) {
        std::string marker;
        PutLe32(marker, kRemovableMarker);
        file_->WriteText(marker);
    }
    file_->SetSize(dataStart_);
    file_->Seek(dataStart_);
}

void ZipStreamWriter::Release() {
    madePath_ = false;
    madeSpare_ = false;
}

void ZipStreamWriter::FlushBuffer() {
    if (buffered_ == 0) return;
    WriteData(buffer_.data(), buffered_);
    buffered_ = 0;
}

// The entry's data goes to the file through here, its CRC-32 taken of the
// very bytes handed over.
void ZipStreamWriter::WriteData(const uint8_t* data, size_t size) {
    file_->Write(data, size);
    dataCrc_ = static_cast<uint32_t>(crc32(dataCrc_, data, static_cast<uInt>(size)));
}

// Entry bytes, enciphered on the way when the entry is.
void ZipStreamWriter::Emit(const uint8_t* data, size_t size) {
    entryBytes_ += size;
    while (size > 0) {
        const size_t n = std::min(size, buffer_.size() - buffered_);
        if (aes_) {
            aes_->Encipher(data, buffer_.data() + buffered_, n);
        } else if (cipher_) {
            cipher_->Encipher(data, buffer_.data() + buffered_, n);
        } else {
            std::memcpy(buffer_.data() + buffered_, data, n);
        }
        buffered_ += n;
        data += n;
        size -= n;
        if (buffered_ == buffer_.size()) FlushBuffer();
    }
}

// What encryption puts before the entry's data: the AES salt and verifier, or
// the PKWARE encryption header.
size_t ZipStreamWriter::EncryptionHeaderSize() const {
    if (aesMode_) return kAesSaltSize + kAesVerifierSize;
    return cipher_ ? kEncryptionHeaderSize : 0;
}

void ZipStreamWriter::WriteEncryptionHeader() {
    if (aesMode_) {
        // A fresh salt for every entry written, from the system's generator.
        uint8_t head[kAesSaltSize + kAesVerifierSize];
        random_(head, kAesSaltSize);
        aes_ = std::make_unique<WinZipAesCipher>(spec_.password, head);
        std::memcpy(head + kAesSaltSize, aes_->Verifier(), kAesVerifierSize);
        FlushBuffer();
        WriteData(head, sizeof head);
        entryBytes_ += sizeof head;
        headerDrawn_ = true;
        return;
    }
    uint8_t header[kEncryptionHeaderSize];
    cipher_->MakeHeader(spec_.password, random_, spec_.stamp.time, header);
    // Already enciphered: straight into the buffer.
    FlushBuffer();
    WriteData(header, sizeof header);
    entryBytes_ += sizeof header;
    headerDrawn_ = true;
}

// The AES authentication code ends the entry's data.
void ZipStreamWriter::WriteAuthCode() {
    uint8_t code[kAesAuthCodeSize];
    aes_->AuthCode(code);
    FlushBuffer();
    WriteData(code, sizeof code);
    entryBytes_ += sizeof code;
}

void ZipStreamWriter::PutDeflated(const uint8_t* data, size_t size) {
    if (size == 0) return;
    if ((cipher_ || aesMode_) && !headerDrawn_) WriteEncryptionHeader();
    Emit(data, size);
}

void ZipStreamWriter::Finish(uint32_t crc, uint64_t plainSize) {
    const bool encrypt = cipher_ != nullptr || aesMode_;
    item_.crc32 = crc;
    item_.uncompressedSize = plainSize;
    item_.lastModTime = spec_.stamp.time;
    item_.lastModDate = spec_.stamp.date;
    // The PKWARE header checks the time, which needs the data descriptor's
    // flag; an AES entry needs neither.
    item_.flags = aesMode_ ? kFlagEncrypted : encrypt ? kFlagEncrypted | kFlagDataDescriptor : 0;
    bool stored = plainSize == 0;
    if (stored) {
        // An empty entry is stored with no data: deflate data that made
        // nothing (a compressor's empty final block) is dropped.
        if (entryBytes_ != 0) DropEntryData();
        if (encrypt) WriteEncryptionHeader();
    } else if (entryBytes_ - (headerDrawn_ ? EncryptionHeaderSize() : 0) > plainSize) {
        // Deflate made it bigger: store instead. The encryption header
        // comes with either method, so it is left out of the comparison.
        FlushBuffer();
        RewriteStored(dataStart_ + entryBytes_);
        stored = true;
    }
    FlushBuffer();
    if (aesMode_) {
        WriteAuthCode();
        // AE-2 leaves the CRC out: the authentication code stands for it.
        item_.crc32 = 0;
    }
    if (!stored) item_.flags = static_cast<uint16_t>(item_.flags | spec_.levelFlags);
    item_.method = stored ? 0 : 8;
    if (aesMode_) {
        item_.extraField = AesExtraField(item_.method);
        item_.method = kAesMethod;
    }
    item_.compressedSize = entryBytes_;
    const bool zip64 = NeedsZip64(item_);
    item_.versionNeeded = aesMode_ ? kAesVersionNeeded : zip64 ? kVersionZip64 : stored ? kVersionStored : kVersionDeflated;
    const uint16_t madeBy = aesMode_ ? kAesVersionNeeded : zip64 ? kVersionZip64 : 0;
    item_.versionMadeBy = madeBy != 0 ? static_cast<uint16_t>((spec_.versionMadeBy & 0xFF00) | madeBy)
                                      : spec_.versionMadeBy;
    uint64_t dataEnd = dataStart_ + entryBytes_;
    if (zip64) {
        InsertZip64Room(dataEnd);
        dataEnd += kZip64LocalExtraSize;
    }
    WriteTail(dataEnd);
}

// Forgets the entry's data written so far: the file is cut back to where
// the data starts and the cipher begins again.
void ZipStreamWriter::DropEntryData() {
    buffered_ = 0;
    file_->SetSize(dataStart_);
    file_->Seek(dataStart_);
    entryBytes_ = 0;
    dataCrc_ = 0;
    headerDrawn_ = false;
    if (cipher_) cipher_ = std::make_unique<PkwareCipher>(spec_.password);
    aes_.reset();
}

// A ZIP64 local header is 20 bytes longer than the one room was left for:
// the entry's data moves up by that much, from its end backwards.
void ZipStreamWriter::InsertZip64Room(uint64_t dataEnd) {
    uint64_t end = dataEnd;
    while (end > dataStart_) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(end - dataStart_, buffer_.size()));
        file_->Seek(end - n);
        file_->ReadExact(buffer_.data(), n);
        file_->Seek(end - n + kZip64LocalExtraSize);
        file_->Write(buffer_.data(), n);
        end -= n;
    }
    dataStart_ += kZip64LocalExtraSize;
}

void ZipStreamWriter::WriteTail(uint64_t dataEnd) {
    // What lies before the data: the marker StartFile wrote, the local header,
    // and zeros for any room the header leaves (none with the writer's own
    // headers).
    std::string head;
    if (spec_.removable) PutLe32(head, kRemovableMarker);
    head.resize(static_cast<size_t>(headerOffset_), '\0');
    head += LocalHeader(item_);
    if (head.size() < dataStart_) head.resize(static_cast<size_t>(dataStart_), '\0');
    file_->Seek(headerOffset_);
    file_->WriteText(head.substr(static_cast<size_t>(headerOffset_)));
    file_->Seek(dataEnd);
    std::string tail;
    if (item_.flags & kFlagDataDescriptor) tail += DataDescriptor(item_);
    item_.localHeaderOffset = headerOffset_;
    const std::string central = CentralRecord(item_);
    const uint64_t directoryOffset = dataEnd + tail.size();
    tail += central;
    tail += EndRecords(1, central.size(), directoryOffset, NeedsZip64(item_));
    file_->WriteText(tail);
    archiveSize_ = file_->Position();
    auto crcOf = [](const std::string& bytes) {
        return static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    };
    digest_.pieces = {{head.size(), crcOf(head)}, {entryBytes_, dataCrc_}, {tail.size(), crcOf(tail)}};
    file_->SetSize(archiveSize_);
    file_->Flush();
    file_.reset();
}

// Writes the entry stored into the spare file, its plain data recovered by
// deciphering and inflating what was written to the first one, which then
// goes. The recovered data must match the CRC-32 and the length given.
void ZipStreamWriter::RewriteStored(uint64_t dataEnd) {
    std::unique_ptr<FileStream> deflated = std::move(file_);
    const uint64_t plainSize = item_.uncompressedSize;
    file_ = FileStream::Create(sparePath_, FileShare::None);
    madeSpare_ = true;
    StartFile();
    entryBytes_ = 0;
    dataCrc_ = 0;
    headerDrawn_ = false;
    std::unique_ptr<PkwareCipher> reverse;
    std::unique_ptr<WinZipAesCipher> reverseAes;
    uint64_t position = dataStart_;
    if (aesMode_) {
        // The first file's salt gives its keys back; the new file draws its own.
        uint8_t salt[kAesSaltSize];
        deflated->Seek(position);
        deflated->ReadExact(salt, sizeof salt);
        reverseAes = std::make_unique<WinZipAesCipher>(spec_.password, salt);
        position += kAesSaltSize + kAesVerifierSize;
        WriteEncryptionHeader();
    } else if (cipher_) {
        cipher_ = std::make_unique<PkwareCipher>(spec_.password);
        WriteEncryptionHeader();
        reverse = std::make_unique<PkwareCipher>(spec_.password);
    }

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZipError("Cannot read back the deflated entry");
    struct InflateEnd {
        z_stream& z;
        ~InflateEnd() { inflateEnd(&z); }
    } endInflate{z};
    std::vector<uint8_t> in(64 * 1024), out(64 * 1024);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t made = 0;
    size_t headerLeft = reverse ? kEncryptionHeaderSize : 0;
    bool ended = false;
    bool outputFull = false;  // inflate may still hold output of input it took
    deflated->Seek(position);
    z.avail_in = 0;
    while (!ended) {
        if (z.avail_in == 0 && !outputFull) {
            if (position == dataEnd) break;
            const size_t got = static_cast<size_t>(std::min<uint64_t>(dataEnd - position, in.size()));
            deflated->ReadExact(in.data(), got);
            position += got;
            if (reverse) reverse->Decipher(in.data(), in.data(), got);
            if (reverseAes) reverseAes->Decipher(in.data(), in.data(), got);
            const size_t skip = std::min(headerLeft, got);
            headerLeft -= skip;
            z.next_in = in.data() + skip;
            z.avail_in = static_cast<uInt>(got - skip);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw ZipError("Cannot read back the deflated entry");
        const size_t n = out.size() - z.avail_out;
        crc = crc32(crc, out.data(), static_cast<uInt>(n));
        made += n;
        Emit(out.data(), n);
        ended = rc == Z_STREAM_END;
        outputFull = z.avail_out == 0;
    }
    if (!ended || made != plainSize || static_cast<uint32_t>(crc) != item_.crc32)
        throw ZipError("Cannot read back the deflated entry");
    deflated.reset();
    RemoveFile(path_);
    madePath_ = false;
    completed_ = &sparePath_;
}

}  // namespace vellamont
