// The backup pipeline: the reply body, as it arrives, through the gzip
// decoder (CRC-32 and length checked against the trailer) while the member's
// own deflate data goes through the archive writer's cipher into the archive
// file as the entry's compressed data. Nothing in it grows with the dump.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "backup/backup_failure.h"
#include "backup/gzip_reader.h"
#include "backup/zip_stream_writer.h"
#include "common/stream.h"

namespace vellamont {

// How far a backup has come, for the dialog's status line; read on any
// thread while the run writes it. `cancel` asks the run to stop: it fails
// with BackupCancelled at the next bytes that arrive.
struct BackupProgress {
    std::atomic<uint64_t> received{0};  // reply bytes (the gzip member)
    std::atomic<uint64_t> unpacked{0};  // dump bytes out of the gzip decoder
    std::atomic<uint64_t> archived{0};  // dump bytes whose compressed form is in the archive
    std::atomic<bool> downloaded{false};
    std::atomic<bool> cancel{false};
};

class BackupCancelled : public BackupStepError {
public:
    BackupCancelled() : BackupStepError(BackupFailure::Cancelled) {}
};

// A reply that is not one whole dump in the form the backup keeps (a gzip
// file of several members).
class BackupReplyError : public BackupStepError {
public:
    BackupReplyError() : BackupStepError(BackupFailure::SeveralMembers) {}
};

// A write-only stream: the HTTP client writes the reply body into it.
//
// The entry's compressed data is the member's deflate data as the service
// sent it: inflating it beside serves only to prove it whole (CRC-32 and
// length against the trailer), so the dump is never compressed again. A
// reply of more than one gzip member is refused (its members' deflate
// streams cannot form one entry, and keeping only the first would archive
// part of the dump); bytes after the member that do not start another one
// are ignored. Two bytes after the trailer tell one from the other, so the
// reply need not be read further once they are in (Satisfied): a server
// that keeps sending junk cannot hold the exchange.
class BackupPipeline final : public Stream {
public:
    BackupPipeline(ZipStreamWriter& archive, BackupProgress* progress);
    ~BackupPipeline() override;

    void Write(const void* buffer, size_t count) override;
    size_t Read(void*, size_t) override { return 0; }
    uint64_t Size() const override { return received_; }
    uint64_t Position() const override { return received_; }
    void Seek(uint64_t) override {}
    void SetSize(uint64_t) override {}

    // Whether the member and the two bytes after it are in: nothing the
    // reply still holds can change the archive.
    bool Satisfied() const;

    // The reply has ended (or was left unread once Satisfied): checks the
    // member's trailer and what followed it, and completes the archive.
    void Finish();

private:
    void PutDeflateData(const uint8_t* data, size_t size);
    void LookAfterMember(const uint8_t* data, size_t size);

    ZipStreamWriter& archive_;
    BackupProgress* progress_;
    std::unique_ptr<GzipMemberDecoder> decoder_;
    // Deflate data held back while it has produced no dump byte yet: an empty
    // dump's entry is stored with no data at all.
    std::string held_;
    bool passing_ = false;
    // The first bytes after the member, to tell another member from junk.
    uint8_t after_[2] = {0, 0};
    size_t afterSize_ = 0;
    uint64_t received_ = 0;
};

}  // namespace vellamont
