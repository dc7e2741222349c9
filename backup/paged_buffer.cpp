// The paged scratch buffer and its swap file.
#include "backup/paged_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace vellamont {

namespace {

std::string WithCount(const char* pattern, size_t count, const std::string& path) {
    std::string text = pattern;
    text.replace(text.find("%d"), 2, std::to_string(count));
    return FormatMessage1(text, path);
}

}  // namespace

PagedBuffer::PagedBuffer(std::string folder) : folder_(std::move(folder)) {}

PagedBuffer::~PagedBuffer() {
    swap_.reset();
    if (!swapPath_.empty()) RemoveFile(swapPath_);
}

void PagedBuffer::OpenSwap() {
    const std::string folder = !folder_.empty() && DirectoryExists(folder_) ? folder_ : TempFolder();
    try {
        swapPath_ = CreateScratchFile(folder, "VMS");
    } catch (const StreamError&) {
        throw SwapFileError(FormatMessage1("VMS: Cannot open swap file %s", folder));
    }
    try {
        swap_ = FileStream::Open(swapPath_, FileAccess::ReadWrite, FileShare::None);
    } catch (const StreamError&) {
        throw SwapFileError(FormatMessage1("VMS: Cannot open swap file %s", swapPath_));
    }
}

void PagedBuffer::Spill(Frame& frame) {
    if (!swap_) OpenSwap();
    swap_->Seek(frame.page * kPageSize);
    try {
        swap_->Write(frame.bytes.get(), kPageSize);
    } catch (const StreamError&) {
        throw SwapFileError(WithCount("VMS: Failed to write %d bytes to swap file %s", kPageSize, swapPath_));
    }
    if (onDisk_.size() <= frame.page) onDisk_.resize(frame.page + 1, false);
    onDisk_[frame.page] = true;
    frame.dirty = false;
}

void PagedBuffer::Load(Frame& frame, uint64_t page) {
    frame.page = page;
    frame.used = true;
    frame.dirty = false;
    if (page >= onDisk_.size() || !onDisk_[page]) {
        std::memset(frame.bytes.get(), 0, kPageSize);
        return;
    }
    const uint64_t offset = page * kPageSize;
    if (swap_->Size() < offset + kPageSize)
        throw SwapFileError(FormatMessage1("VMS: Failed to seek in swap file %s", swapPath_));
    swap_->Seek(offset);
    size_t got = 0;
    try {
        got = swap_->Read(frame.bytes.get(), kPageSize);
    } catch (const StreamError&) {
    }
    if (got != kPageSize)
        throw SwapFileError(WithCount("VMS: Failed to read %d bytes from swap file %s", kPageSize, swapPath_));
}

uint8_t* PagedBuffer::PageForAccess(uint64_t page, bool forWrite) {
    Frame* frame = nullptr;
    if (lastFrame_ < frames_.size() && frames_[lastFrame_].used && frames_[lastFrame_].page == page) {
        frame = &frames_[lastFrame_];
    } else {
        for (size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].used && frames_[i].page == page) {
                frame = &frames_[i];
                lastFrame_ = i;
                break;
            }
    }
    if (!frame) {
        size_t slot = frames_.size();
        for (size_t i = 0; i < frames_.size(); ++i)
            if (!frames_[i].used) {
                slot = i;
                break;
            }
        if (slot == frames_.size()) {
            if (frames_.size() < kPagesInMemory) {
                frames_.push_back(Frame{std::make_unique<uint8_t[]>(kPageSize)});
            } else {
                slot = 0;
                for (size_t i = 1; i < frames_.size(); ++i)
                    if (frames_[i].lastUse < frames_[slot].lastUse) slot = i;
                if (frames_[slot].dirty) Spill(frames_[slot]);
                frames_[slot].used = false;
            }
        }
        frame = &frames_[slot];
        lastFrame_ = slot;
        try {
            Load(*frame, page);
        } catch (...) {
            frame->used = false;
            throw;
        }
    }
    frame->lastUse = ++useClock_;
    if (forWrite) frame->dirty = true;
    return frame->bytes.get();
}

size_t PagedBuffer::Read(void* buffer, size_t count) {
    if (position_ >= size_) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const uint64_t page = position_ / kPageSize;
        const size_t within = static_cast<size_t>(position_ % kPageSize);
        const size_t n = std::min(count - done, kPageSize - within);
        std::memcpy(out + done, PageForAccess(page, false) + within, n);
        done += n;
        position_ += n;
    }
    return done;
}

void PagedBuffer::Write(const void* buffer, size_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const uint64_t page = position_ / kPageSize;
        const size_t within = static_cast<size_t>(position_ % kPageSize);
        const size_t n = std::min(count - done, kPageSize - within);
        std::memcpy(PageForAccess(page, true) + within, in + done, n);
        done += n;
        position_ += n;
        if (position_ > size_) size_ = position_;
    }
}

void PagedBuffer::SetSize(uint64_t size) {
    if (size < size_) {
        // Bytes past the new end must read as zeros if the buffer grows again.
        const uint64_t keptPages = (size + kPageSize - 1) / kPageSize;
        if (size % kPageSize != 0) {
            uint8_t* last = PageForAccess(size / kPageSize, true);
            std::memset(last + size % kPageSize, 0, kPageSize - size % kPageSize);
        }
        for (Frame& frame : frames_)
            if (frame.used && frame.page >= keptPages) frame.used = false;
        if (onDisk_.size() > keptPages) onDisk_.resize(keptPages);
    }
    size_ = size;
}

}  // namespace vellamont
