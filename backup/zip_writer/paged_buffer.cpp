// The paged scratch buffer and its swap file.
#include "backup/zip_writer/paged_buffer.h"

#include <algorithm>
#include <cstring>

#include "common/message_fill.h"
#include "platform/files.h"

namespace vellamont {

namespace {

std::string WithCount(const char* pattern, size_t count, const std::string& path) {
    std::string text = pattern;
    text.replace(text.find("%d"), 2, std::to_string(count));
    return FillMessage(text, path);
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
        throw SwapFileError(FillMessage("VMS: Cannot open swap file %s", folder));
    }
    try {
        swap_ = FileStream::Open(swapPath_, FileAccess::ReadWrite, FileShare::None);
    } catch (const StreamError&) {
        throw SwapFileError(FillMessage("VMS: Cannot open swap file %s", swapPath_));
    }
}

// Writes the frame in `slot` to the scratch file, together with the dirty
// frames after it that hold the pages after its page: writing a buffer from
// start to end fills the frames in page order, so one write carries up to all
// 25 of them and the frames that follow are clean when their turn comes.
void PagedBuffer::Spill(size_t slot) {
    if (!swap_) OpenSwap();
    const uint64_t first = frames_[slot].page;
    size_t end = slot + 1;
    while (end < frames_.size() && frames_[end].used && frames_[end].dirty &&
           frames_[end].page == first + (end - slot))
        ++end;
    const size_t bytes = (end - slot) * kPageSize;
    swap_->Seek(first * kPageSize);
    try {
        swap_->Write(frames_[slot].bytes, bytes);
    } catch (const StreamError&) {
        throw SwapFileError(WithCount("VMS: Failed to write %d bytes to swap file %s", bytes, swapPath_));
    }
    const uint64_t last = frames_[end - 1].page;
    if (onDisk_.size() <= last) onDisk_.resize(last + 1, false);
    for (size_t i = slot; i < end; ++i) {
        onDisk_[frames_[i].page] = true;
        frames_[i].dirty = false;
    }
}

void PagedBuffer::Load(Frame& frame, uint64_t page) {
    frame.page = page;
    frame.used = true;
    frame.dirty = false;
    if (page >= onDisk_.size() || !onDisk_[page]) {
        std::memset(frame.bytes, 0, kPageSize);
        return;
    }
    const uint64_t offset = page * kPageSize;
    if (swap_->Size() < offset + kPageSize)
        throw SwapFileError(FillMessage("VMS: Failed to seek in swap file %s", swapPath_));
    swap_->Seek(offset);
    size_t got = 0;
    try {
        got = swap_->Read(frame.bytes, kPageSize);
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
                if (!slab_) slab_.reset(new uint8_t[kPagesInMemory * kPageSize]);
                Frame fresh;
                fresh.bytes = slab_.get() + frames_.size() * kPageSize;
                frames_.push_back(fresh);
            } else {
                slot = 0;
                for (size_t i = 1; i < frames_.size(); ++i)
                    if (frames_[i].lastUse < frames_[slot].lastUse) slot = i;
                if (frames_[slot].dirty) Spill(slot);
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
    return frame->bytes;
}

bool PagedBuffer::InMemory(uint64_t page) const {
    for (const Frame& frame : frames_)
        if (frame.used && frame.page == page) return true;
    return false;
}

// How many pages from `page` on, at most `most`, have their bytes only in the
// scratch file.
size_t PagedBuffer::PagesOnlyOnDisk(uint64_t page, size_t most) const {
    size_t count = 0;
    while (count < most && page + count < onDisk_.size() && onDisk_[page + count] && !InMemory(page + count))
        ++count;
    return count;
}

void PagedBuffer::ReadFromSwap(uint8_t* buffer, uint64_t page, size_t pages) {
    const uint64_t offset = page * kPageSize;
    const size_t bytes = pages * kPageSize;
    if (swap_->Size() < offset + bytes)
        throw SwapFileError(FillMessage("VMS: Failed to seek in swap file %s", swapPath_));
    swap_->Seek(offset);
    size_t got = 0;
    try {
        got = swap_->Read(buffer, bytes);
    } catch (const StreamError&) {
    }
    if (got != bytes)
        throw SwapFileError(WithCount("VMS: Failed to read %d bytes from swap file %s", bytes, swapPath_));
}

size_t PagedBuffer::Read(void* buffer, size_t count) {
    if (position_ >= size_) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - position_));
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const uint64_t page = position_ / kPageSize;
        const size_t within = static_cast<size_t>(position_ % kPageSize);
        if (within == 0 && count - done >= kPageSize) {
            // Whole pages that live only in the scratch file are read from it
            // in one piece, straight into the caller's buffer; the pages in
            // memory stay as they are.
            const size_t pages = PagesOnlyOnDisk(page, (count - done) / kPageSize);
            if (pages > 0) {
                ReadFromSwap(out + done, page, pages);
                done += pages * kPageSize;
                position_ += pages * kPageSize;
                continue;
            }
        }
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
