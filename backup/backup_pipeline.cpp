// The backup pipeline's stages joined.
#include "backup/backup_pipeline.h"

#include <algorithm>

namespace vellamont {

namespace {

// Deflate data held while it produces nothing; past this it goes on to the
// archive regardless (the writer then drops it if the dump stays empty).
constexpr size_t kMaxHeldDeflateData = 64 * 1024;

// The magic bytes that open a gzip member.
constexpr uint8_t kGzipMagic[2] = {0x1F, 0x8B};

}  // namespace

BackupPipeline::BackupPipeline(ZipStreamWriter& archive, BackupProgress* progress)
    : archive_(archive), progress_(progress) {
    decoder_ = std::make_unique<GzipMemberDecoder>(
        [this](const uint8_t*, size_t size) {
            if (!passing_) {
                // The first dump byte: what was held is the entry's start.
                passing_ = true;
                archive_.PutDeflated(reinterpret_cast<const uint8_t*>(held_.data()), held_.size());
                held_.clear();
                held_.shrink_to_fit();
            }
            if (progress_) {
                progress_->unpacked += size;
                progress_->archived += size;
            }
        },
        [this](const uint8_t* data, size_t size) { PutDeflateData(data, size); });
}

BackupPipeline::~BackupPipeline() = default;

void BackupPipeline::PutDeflateData(const uint8_t* data, size_t size) {
    if (passing_ || held_.size() + size > kMaxHeldDeflateData) {
        if (!held_.empty()) {
            archive_.PutDeflated(reinterpret_cast<const uint8_t*>(held_.data()), held_.size());
            held_.clear();
        }
        passing_ = true;
        archive_.PutDeflated(data, size);
        return;
    }
    held_.append(reinterpret_cast<const char*>(data), size);
}

void BackupPipeline::LookAfterMember(const uint8_t* data, size_t size) {
    const size_t n = std::min(size, sizeof after_ - afterSize_);
    std::copy(data, data + n, after_ + afterSize_);
    afterSize_ += n;
    if (afterSize_ == sizeof after_ && std::equal(after_, after_ + sizeof after_, kGzipMagic))
        throw BackupReplyError();
}

void BackupPipeline::Write(const void* buffer, size_t count) {
    if (progress_ && progress_->cancel.load()) throw BackupCancelled();
    received_ += count;
    if (progress_) progress_->received += count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t taken = 0;
    if (!decoder_->Complete()) taken = decoder_->Write(bytes, count);
    // Past the member, only its first bytes are looked at; the rest of any
    // junk is not read.
    if (decoder_->Complete() && taken < count && afterSize_ < sizeof after_)
        LookAfterMember(bytes + taken, count - taken);
}

bool BackupPipeline::Satisfied() const { return decoder_->Complete() && afterSize_ == sizeof after_; }

void BackupPipeline::Finish() {
    if (progress_) progress_->downloaded = true;
    decoder_->Finish();
    // An empty dump: what deflate data it had is dropped, the entry stored.
    held_.clear();
    archive_.Finish(decoder_->Crc(), decoder_->Produced());
    if (progress_) progress_->archived = decoder_->Produced();
}

}  // namespace vellamont
