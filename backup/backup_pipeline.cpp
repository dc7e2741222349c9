// The backup pipeline's stages joined.
#include "backup/backup_pipeline.h"

#include "resources/texts.h"

namespace vellamont {

BackupPipeline::BackupPipeline(ZipStreamWriter& archive, const DeflateOptions& deflate, BackupProgress* progress)
    : archive_(archive), progress_(progress) {
    // The decoder already keeps the dump's CRC-32; the workers need not.
    DeflateOptions options = deflate;
    options.computeCrc = false;
    deflater_ = std::make_unique<ParallelDeflater>(options, [this](const uint8_t* data, size_t size) {
        archive_.PutDeflated(data, size);
        if (progress_) progress_->archived = deflater_->Delivered();
    });
    decoder_ = std::make_unique<GzipMemberDecoder>([this](const uint8_t* data, size_t size) {
        deflater_->Write(data, size);
        if (progress_) progress_->unpacked += size;
    });
}

BackupPipeline::~BackupPipeline() = default;

void BackupPipeline::Write(const void* buffer, size_t count) {
    if (progress_ && progress_->cancel.load()) throw BackupCancelled(kTxtBackupCancelled);
    received_ += count;
    if (progress_) progress_->received += count;
    // Whatever follows the member (a second member, junk) is not read.
    if (!decoder_->Complete()) decoder_->Write(static_cast<const uint8_t*>(buffer), count);
}

void BackupPipeline::Finish() {
    if (progress_) progress_->downloaded = true;
    decoder_->Finish();
    if (decoder_->Produced() > 0) deflater_->Finish();
    archive_.Finish(decoder_->Crc(), decoder_->Produced());
    if (progress_) progress_->archived = decoder_->Produced();
}

}  // namespace vellamont
