// Stream helpers and the memory stream.
#include "common/stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/errors.h"

namespace vellamont {

void Stream::ReadExact(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const size_t got = Read(out, count);
        if (got == 0) throw StreamError("Stream read error");
        out += got;
        count -= got;
    }
}

void Stream::CopyFrom(Stream& source) {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const size_t got = source.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        Write(buffer.data(), got);
    }
}

MemoryStream::MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

size_t MemoryStream::Read(void* buffer, size_t count) {
    if (position_ >= data_.size()) return 0;
    const size_t available = static_cast<size_t>(data_.size() - position_);
    const size_t n = count < available ? count : available;
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

// Bytes past the end are appended rather than zero-filled first and then
// copied over: a dump of hundreds of MiB is written here 32 KiB at a time.
void MemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    const auto* bytes = static_cast<const char*>(buffer);
    if (position_ > data_.max_size() || count > data_.max_size() - position_) throw StreamError("Stream write error");
    if (position_ > data_.size()) data_.append(static_cast<size_t>(position_ - data_.size()), '\0');
    const size_t at = static_cast<size_t>(position_);
    const size_t overwrite = std::min(count, data_.size() - at);
    if (overwrite > 0) std::memcpy(&data_[at], bytes, overwrite);
    if (overwrite < count) data_.append(bytes + overwrite, count - overwrite);
    position_ += count;
}

void MemoryStream::SetSize(uint64_t size) { data_.resize(static_cast<size_t>(size)); }

void MemoryStream::Reserve(uint64_t size) {
    if (size <= data_.capacity() || size > data_.max_size()) return;
    try {
        data_.reserve(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // The stream grows as it is written instead.
    } catch (const std::length_error&) {
    }
}

std::string MemoryStream::TakeBytes() {
    std::string out = std::move(data_);
    Clear();
    return out;
}

void MemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

}  // namespace vellamont
