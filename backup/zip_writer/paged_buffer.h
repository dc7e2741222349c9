// A seekable scratch buffer of bounded memory: 4096-byte pages, at most 25 of
// them in memory, the least recently used page spilled to a scratch file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/stream.h"

namespace vellamont {

class FileStream;

// Failures of the scratch file ("VMS: Cannot open swap file %s" and the like).
class SwapFileError : public StreamError {
public:
    using StreamError::StreamError;
};

class PagedBuffer final : public Stream {
public:
    static constexpr size_t kPageSize = 4096;
    static constexpr size_t kPagesInMemory = 25;

    // The scratch file is made on first need in folder, or in the system's
    // temporary folder when folder is empty or not an existing folder.
    explicit PagedBuffer(std::string folder = std::string());
    // Deletes the scratch file.
    ~PagedBuffer() override;
    PagedBuffer(const PagedBuffer&) = delete;
    PagedBuffer& operator=(const PagedBuffer&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Size() const override { return size_; }
    uint64_t Position() const override { return position_; }
    void Seek(uint64_t position) override { position_ = position; }
    void SetSize(uint64_t size) override;

    // The scratch file's path, empty until the first page is spilled.
    const std::string& SwapPath() const { return swapPath_; }

private:
    struct Frame {
        uint8_t* bytes = nullptr;  // the frame's page in slab_
        uint64_t page = 0;
        uint64_t lastUse = 0;
        bool used = false;
        bool dirty = false;
    };

    uint8_t* PageForAccess(uint64_t page, bool forWrite);
    void Spill(size_t slot);
    void Load(Frame& frame, uint64_t page);
    bool InMemory(uint64_t page) const;
    size_t PagesOnlyOnDisk(uint64_t page, size_t most) const;
    void ReadFromSwap(uint8_t* buffer, uint64_t page, size_t pages);
    void OpenSwap();

    std::string folder_;
    std::string swapPath_;
    std::unique_ptr<FileStream> swap_;
    // The frames' pages lie side by side in one block, so that neighbouring
    // pages held in neighbouring frames go to the scratch file in one write.
    std::unique_ptr<uint8_t[]> slab_;
    std::vector<Frame> frames_;
    size_t lastFrame_ = 0;     // the frame of the last access: sequential use hits it
    std::vector<bool> onDisk_;  // per page: its current bytes live in the scratch file
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t useClock_ = 0;
};

}  // namespace vellamont
