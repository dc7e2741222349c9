// Byte streams: the seekable stream interface the backup path passes around,
// and the growable memory stream that holds replies and dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellamont {

// A seekable byte stream. Read returns how many bytes it gave (0 at the end);
// Write either writes everything or throws StreamError.
class Stream {
public:
    virtual ~Stream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual uint64_t Size() const = 0;
    virtual uint64_t Position() const = 0;
    // Positions past the end are allowed; a later write fills the gap with zeros.
    virtual void Seek(uint64_t position) = 0;
    // Cuts or extends the stream; the position is kept.
    virtual void SetSize(uint64_t size) = 0;
    // Says that the stream is about to grow to about `size` bytes, so that a
    // stream held in memory can take the room at once instead of growing step
    // by step. Only a hint: size and contents stay as they are, and a stream
    // that cannot get the room simply grows as it is written.
    virtual void Reserve(uint64_t size) { (void)size; }

    void WriteText(const std::string& text) { Write(text.data(), text.size()); }
    // Reads exactly count bytes or throws StreamError("Stream read error").
    void ReadExact(void* buffer, size_t count);
    // Copies everything from the current position to the end of source.
    void CopyFrom(Stream& source);
};

class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes);

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Size() const override { return data_.size(); }
    uint64_t Position() const override { return position_; }
    void Seek(uint64_t position) override { position_ = position; }
    void SetSize(uint64_t size) override;
    void Reserve(uint64_t size) override;

    const std::string& Bytes() const { return data_; }
    std::string TakeBytes();
    void Clear();

private:
    std::string data_;
    uint64_t position_ = 0;
};

}  // namespace vellamont
