// The backup pipeline: the reply body, as it arrives, through the gzip
// decoder (CRC-32 and length checked against the trailer), the parallel raw
// deflate and the archive writer's cipher into the archive file. Nothing in
// it grows with the dump.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "backup/gzip_reader.h"
#include "backup/parallel_deflate.h"
#include "backup/zip_stream_writer.h"
#include "common/errors.h"
#include "common/stream.h"

namespace vellamont {

// How far a backup has come, for the dialog's status line; read on any
// thread while the run writes it. `cancel` asks the run to stop: it fails
// with BackupCancelled at the next bytes that arrive.
struct BackupProgress {
    std::atomic<uint64_t> received{0};  // reply bytes (the gzip member)
    std::atomic<uint64_t> unpacked{0};  // dump bytes out of the gzip decoder
    std::atomic<uint64_t> archived{0};  // dump bytes deflated into the archive
    std::atomic<bool> downloaded{false};
    std::atomic<bool> cancel{false};
};

class BackupCancelled : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A write-only stream: the HTTP client writes the reply body into it.
class BackupPipeline final : public Stream {
public:
    BackupPipeline(ZipStreamWriter& archive, const DeflateOptions& deflate, BackupProgress* progress);
    ~BackupPipeline() override;

    void Write(const void* buffer, size_t count) override;
    size_t Read(void*, size_t) override { return 0; }
    uint64_t Size() const override { return received_; }
    uint64_t Position() const override { return received_; }
    void Seek(uint64_t) override {}
    void SetSize(uint64_t) override {}

    // The reply has ended: checks the member's trailer, ends the deflate
    // stream and completes the archive.
    void Finish();

private:
    ZipStreamWriter& archive_;
    BackupProgress* progress_;
    std::unique_ptr<ParallelDeflater> deflater_;
    std::unique_ptr<GzipMemberDecoder> decoder_;
    uint64_t received_ = 0;
};

}  // namespace vellamont
