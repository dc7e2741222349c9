// Stream helpers and the memory stream.
#include "common/stream.h"

#include <cstring>
#include <utility>

#include "common/errors.h"

namespace vellamont {

std::string FormatMessage1(const std::string& pattern, const std::string& value) {
    std::string result = pattern;
    const size_t at = result.find("%s");
    if (at != std::string::npos) result.replace(at, 2, value);
    return result;
}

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

void MemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    const uint64_t end = position_ + count;
    if (end > data_.size()) data_.resize(static_cast<size_t>(end));
    std::memcpy(&data_[static_cast<size_t>(position_)], buffer, count);
    position_ = end;
}

void MemoryStream::SetSize(uint64_t size) { data_.resize(static_cast<size_t>(size)); }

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
