// The archive writer: entry production (method choice, deflate, encryption),
// archive assembly in paged buffers, and reading back an existing archive.
#include "backup/zip_writer/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <system_error>

#include "backup/pkware_cipher.h"
#include "backup/zip_writer/paged_buffer.h"
#include "common/little_endian.h"
#include "common/text_case.h"
#include "common/secure_wipe.h"
#include "platform/files.h"
#include "platform/random.h"

namespace vellamont {

namespace {

constexpr size_t kStoredPieceSize = 1024;

const char kNotPkZip[] = "Invalid file - not a PKZip file";

// Writes produced entry bytes into the archive buffer, enciphering them on the
// way when a cipher is given.
class EntrySink {
public:
    EntrySink(Stream& out, PkwareCipher* cipher) : out_(out), cipher_(cipher) {}

    void Put(const uint8_t* data, size_t size) {
        if (!cipher_) {
            out_.Write(data, size);
        } else {
            while (size > 0) {
                const size_t n = std::min(size, sizeof scratch_);
                cipher_->Encipher(data, scratch_, n);
                out_.Write(scratch_, n);
                data += n;
                size -= n;
            }
        }
    }

private:
    Stream& out_;
    PkwareCipher* cipher_;
    uint8_t scratch_[16384];
};

// The 12-byte encryption header; leaves the cipher ready for the entry data.
void WriteEncryptionHeader(PkwareCipher& cipher, const std::string& password, uint16_t dosTime,
                           const RandomSource& random, Stream& out) {
    uint8_t header[kEncryptionHeaderSize];
    cipher.MakeHeader(password, random, dosTime, header);
    out.Write(header, sizeof header);
}

void CopyBytes(Stream& from, Stream& to, uint64_t count) {
    std::vector<uint8_t> buffer(65536);
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        const size_t got = from.Read(buffer.data(), want);
        if (got == 0) throw ZipError(kNotPkZip);
        to.Write(buffer.data(), got);
        count -= got;
    }
}

DeflateResult DefaultEncoder(Stream& source, uint64_t count, int level, const DeflateSink& sink) {
    return DeflateRaw(source, count, level, sink);
}

}  // namespace

int DeflateLevel(TZipDeflationOption option) {
    switch (option) {
        case doInvalid: return 0;
        case doNormal: return 6;
        case doMaximum: return 9;
        case doFast: return 3;
        case doSuperFast: return 1;
    }
    return 6;
}

TZipWriter::TZipWriter() : Clock(LocalNow), Encoder(DefaultEncoder), Random(RandomBytes) {}

TZipWriter::~TZipWriter() {
    ReleaseArchive();
    SecureWipe(password_);
}

void TZipWriter::SetPassword(const std::string& password) {
    SecureWipe(password_);
    password_ = password;
}

void TZipWriter::SetBaseDirectory(const std::string& folder) {
    std::string value = folder;
    // One trailing delimiter goes, except from a drive root ("C:\") or "\".
    if (value.size() > 1 && (value.back() == '\\' || value.back() == kPathDelimiter) &&
        value[value.size() - 2] != ':')
        value.pop_back();
    if (!value.empty() && !DirectoryExists(value)) throw ZipError("Directory does not exist");
    baseDirectory_ = value;
}

void TZipWriter::SetFileName(const std::string& path) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (open_) {
        Save();
        ReleaseArchive();
    }
    if (path.empty()) return;
    if (!EndsWithIgnoringCase(path, ".zip")) throw ZipError("Unhandled Archive Type");
    if (!IsFullPath(path)) throw ZipError("Full Path Required");
    OpenArchive(path);
}

void TZipWriter::ReleaseArchive() {
    target_.reset();
    items_.clear();
    fileName_.clear();
    open_ = false;
    modified_ = false;
}

void TZipWriter::OpenArchive(const std::string& path) {
    fileName_ = path;
    try {
        if (FileExists(path)) {
            target_ = FileStream::Open(path, FileAccess::Read, FileShare::ReadWrite);
            LoadExisting();
        } else {
            target_ = FileStream::Create(path, FileShare::None);
        }
    } catch (...) {
        ReleaseArchive();
        throw;
    }
    open_ = true;
}

void TZipWriter::LoadExisting() {
    const uint64_t size = target_->Size();
    if (size == 0) return;

    // The end record sits at the end, before an archive comment of at most
    // 65535 bytes; prefer a record whose comment reaches the file's end.
    const uint64_t tailSize = std::min<uint64_t>(size, kEndRecordSize + 65535);
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    target_->Seek(size - tailSize);
    target_->ReadExact(tail.data(), tail.size());
    long found = -1;
    for (long i = static_cast<long>(tail.size()) - static_cast<long>(kEndRecordSize); i >= 0; --i) {
        if (LoadLe32(&tail[i]) != kEndSignature) continue;
        if (found < 0) found = i;
        if (i + kEndRecordSize + LoadLe16(&tail[i + 20]) == tail.size()) {
            found = i;
            break;
        }
    }
    if (found < 0) throw ZipError("Unhandled Archive Type");
    const uint8_t* end = &tail[static_cast<size_t>(found)];
    const uint16_t count = LoadLe16(end + 10);
    const uint32_t directoryOffset = LoadLe32(end + 16);

    target_->Seek(directoryOffset);
    for (uint16_t n = 0; n < count; ++n) {
        uint8_t record[kCentralHeaderSize];
        if (target_->Read(record, sizeof record) != sizeof record || LoadLe32(record) != kCentralSignature)
            throw ZipError(kNotPkZip);
        TZipItem item;
        item.versionMadeBy = LoadLe16(record + 4);
        item.versionNeeded = LoadLe16(record + 6);
        item.flags = LoadLe16(record + 8);
        item.method = LoadLe16(record + 10);
        item.lastModTime = LoadLe16(record + 12);
        item.lastModDate = LoadLe16(record + 14);
        item.crc32 = LoadLe32(record + 16);
        item.compressedSize = LoadLe32(record + 20);
        item.uncompressedSize = LoadLe32(record + 24);
        item.diskNumberStart = LoadLe16(record + 34);
        item.internalAttributes = LoadLe16(record + 36);
        item.externalAttributes = LoadLe32(record + 38);
        item.localHeaderOffset = LoadLe32(record + 42);
        // 0xFFFFFFFF in a size or offset means the value is in a ZIP64
        // field, which this writer neither reads nor carries over.
        for (uint64_t field : {item.compressedSize, item.uncompressedSize, item.localHeaderOffset})
            if (field == 0xFFFFFFFFu) throw ZipError("Unhandled Archive Type");
        std::string variable(static_cast<size_t>(LoadLe16(record + 28)) + LoadLe16(record + 30) + LoadLe16(record + 32),
                             '\0');
        if (!variable.empty() && target_->Read(&variable[0], variable.size()) != variable.size())
            throw ZipError(kNotPkZip);
        item.fileName = variable.substr(0, LoadLe16(record + 28));
        item.extraField = variable.substr(item.fileName.size(), LoadLe16(record + 30));
        item.comment = variable.substr(item.fileName.size() + item.extraField.size());
        item.carriedOver = true;
        items_.push_back(std::move(item));
    }
}

void TZipWriter::Notify(const TZipItem& item, TErrorClass errorClass, int code) {
    if (OnProcessItemFailure) OnProcessItemFailure(item, ptAdd, errorClass, code);
}

void TZipWriter::AddEntry(const std::string& name, Stream& source) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!open_) throw ZipError("Archive does not exist - Filename is blank");
    source.Seek(0);

    TZipItem item;
    item.fileName = FormStoredName(name, storeOptions_);
    item.source = &source;
    item.versionMadeBy = VersionMadeByForName(name);

    for (TZipItem& present : items_) {
        if (!SameIgnoringCase(present.fileName, item.fileName)) continue;
        if (storeOptions_ & (soFreshen | soReplace)) {
            const TZipItem previous = present;
            present = item;
            modified_ = true;
            try {
                WriteArchive();
            } catch (...) {
                present = previous;
                throw;
            }
        } else {
            Notify(item, ecArchiveError, kDuplicateNameErrorCode);
        }
        return;
    }
    items_.push_back(item);
    modified_ = true;
    try {
        WriteArchive();
    } catch (...) {
        items_.pop_back();
        throw;
    }
}

void TZipWriter::Save() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!open_) return;
    if (modified_ || items_.empty()) WriteArchive();
}

void TZipWriter::ProduceEntry(TZipItem& item, Stream& out, DosStamp stamp) {
    Stream& source = *item.source;
    const uint64_t size = source.Size();
    if (size >= Zip64Threshold()) throw ZipError("Entry too large for a ZIP archive");
    const bool encrypt = !password_.empty();
    const uint64_t dataStart = out.Position();
    std::unique_ptr<PkwareCipher> cipher;
    if (encrypt) cipher = std::make_unique<PkwareCipher>(password_);

    item.uncompressedSize = size;
    item.lastModTime = stamp.time;
    item.lastModDate = stamp.date;
    item.flags = encrypt ? kFlagEncrypted | kFlagDataDescriptor : 0;
    item.crc32 = 0;

    bool stored = size == 0 || compressionMethod_ == smStored;
    if (!stored) {
        item.flags = static_cast<uint16_t>(item.flags | (deflationOption_ == doMaximum     ? 2
                                                         : deflationOption_ == doFast      ? 4
                                                         : deflationOption_ == doSuperFast ? 6
                                                                                           : 0));
        source.Seek(0);
        if (encrypt) WriteEncryptionHeader(*cipher, password_, stamp.time, Random, out);
        EntrySink sink(out, cipher.get());
        const DeflateResult result = Encoder(source, size, DeflateLevel(deflationOption_),
                                             [&sink](const uint8_t* data, size_t n) { sink.Put(data, n); });
        item.crc32 = result.crc32;
        const uint64_t produced = out.Position() - dataStart;
        if (compressionMethod_ == smBestMethod && produced > size) {
            // Deflate made it bigger: store instead, from the same start.
            out.SetSize(dataStart);
            out.Seek(dataStart);
            stored = true;
        }
    }
    if (stored) {
        source.Seek(0);
        if (encrypt) WriteEncryptionHeader(*cipher, password_, stamp.time, Random, out);
        EntrySink sink(out, cipher.get());
        uint8_t piece[kStoredPieceSize];
        uLong crc = ::crc32(0, nullptr, 0);
        uint64_t left = size;
        while (left > 0) {
            const size_t got = source.Read(piece, static_cast<size_t>(std::min<uint64_t>(left, sizeof piece)));
            if (got == 0) throw StreamError("Stream read error");
            crc = ::crc32(crc, piece, static_cast<uInt>(got));
            sink.Put(piece, got);
            left -= got;
        }
        item.crc32 = static_cast<uint32_t>(crc);
    }
    item.method = stored ? 0 : 8;
    item.versionNeeded = stored ? 10 : 20;
    const uint64_t produced = out.Position() - dataStart;
    if (produced >= Zip64Threshold()) throw ZipError("Entry too large for a ZIP archive");
    item.compressedSize = produced;
}

void TZipWriter::WriteArchive() {
    // Assembly reads carried-over entries from the target, which others may
    // read meanwhile but not change.
    target_.reset();
    target_ = FileStream::Open(fileName_, FileAccess::Read, FileShare::Read);

    PagedBuffer archive(tempDirectory_);
    PagedBuffer directory(tempDirectory_);
    if (IsRemovableDrive(fileName_) && target_->Size() == 0) {
        std::string marker;
        PutLe32(marker, kRemovableMarker);
        archive.WriteText(marker);
    }
    const DosStamp stamp = ToDosStamp(Clock());

    std::vector<TZipItem> written;
    for (TZipItem& item : items_) {
        const uint64_t offset = archive.Position();
        if (offset >= Zip64Threshold()) throw ZipError("Archive too large for a ZIP file");
        TZipItem result = item;
        if (item.carriedOver) {
            uint8_t header[kLocalHeaderSize];
            target_->Seek(item.localHeaderOffset);
            if (target_->Read(header, sizeof header) != sizeof header || LoadLe32(header) != kLocalHeaderSignature)
                throw ZipError(kNotPkZip);
            archive.WriteText(LocalHeader(item));
            target_->Seek(item.localHeaderOffset + kLocalHeaderSize + LoadLe16(header + 26) + LoadLe16(header + 28));
            CopyBytes(*target_, archive, item.compressedSize);
        } else {
            try {
                // The data goes in place after room for the local header,
                // which is filled in once the sizes and the CRC are known.
                const uint64_t dataStart = offset + kLocalHeaderSize + item.fileName.size();
                archive.SetSize(dataStart);
                archive.Seek(dataStart);
                ProduceEntry(result, archive, stamp);
                archive.Seek(offset);
                archive.WriteText(LocalHeader(result));
                archive.Seek(archive.Size());
            } catch (...) {
                // An entry that could not be produced fails the add: an
                // archive without it must not pass for one with it. The
                // target has not been touched yet.
                Notify(item, ecFileOpenError, 0);
                throw;
            }
        }
        if (result.flags & kFlagDataDescriptor) archive.WriteText(DataDescriptor(result));
        result.localHeaderOffset = offset;
        directory.WriteText(CentralRecord(result));
        written.push_back(result);
    }

    const uint64_t directoryOffset = archive.Position();
    if (directoryOffset + directory.Size() >= Zip64Threshold() || written.size() >= 0xFFFF)
        throw ZipError("Archive too large for a ZIP file");
    directory.Seek(0);
    archive.CopyFrom(directory);
    archive.WriteText(EndRecords(written.size(), directory.Size(), directoryOffset, false));

    // The final write: the whole archive over the target, from its start.
    target_.reset();
    target_ = FileStream::Open(fileName_, FileAccess::ReadWrite, FileShare::Read);
    try {
        target_->SetSize(0);
        target_->Seek(0);
        archive.Seek(0);
        target_->CopyFrom(archive);
    } catch (const StreamError& e) {
        throw ZipError(std::string("Invalid Stream\r\n") + e.what());
    }

    for (TZipItem& item : written) {
        item.carriedOver = true;
        item.source = nullptr;
    }
    items_ = std::move(written);
    modified_ = false;
}

}  // namespace vellamont
