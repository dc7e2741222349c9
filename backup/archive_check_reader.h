// The check's bounded reader over the archive, and the failure that ends the
// check. Shared by the layout walk and the entries' reading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "backup/archive_check_result.h"
#include "common/stream.h"

namespace vellamont::archive_check {

// Bytes read or inflated between two calls of the progress callback: a few
// milliseconds of work even in the sanitizer build.
constexpr uint64_t kPollWork = 256 * 1024;
// Directory records parsed between two calls.
constexpr uint64_t kPollRecords = 16;

// Thrown inside the check and turned into its result.
struct CheckFailure {
    ArchiveDamage damage;
    std::string detail;
};

[[noreturn]] inline void Fail(ArchiveDamage damage, std::string detail) { throw CheckFailure{damage, std::move(detail)}; }

inline uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16; }
inline uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32; }

// Bounded reads: a record that would reach past the end of the file means the
// file was cut. Counts the work done and asks the progress callback whether to
// go on every kPollWork of it.
class Reader {
public:
    Reader(Stream& stream, const ArchiveCheckProgress& progress)
        : stream_(stream), size_(stream.Size()), progress_(progress) {}

    uint64_t Size() const { return size_; }

    std::string At(uint64_t offset, size_t count, const char* what) {
        if (offset > size_ || count > size_ - offset) Fail(ArchiveDamage::Cut, std::string(what) + " past the end");
        std::string bytes(count, '\0');
        stream_.Seek(offset);
        if (count > 0) stream_.ReadExact(&bytes[0], count);
        Reached(offset + count, count, false);
        return bytes;
    }

    void Into(uint64_t offset, uint8_t* buffer, size_t count) {
        stream_.Seek(offset);
        stream_.ReadExact(buffer, count);
        Reached(offset + count, count, true);
    }

    // Work that reads nothing (inflating).
    void Worked(uint64_t amount) {
        pending_ += amount;
        if (pending_ >= kPollWork) Poll();
    }

    void Poll() {
        pending_ = 0;
        if (progress_ && !progress_(done_, size_)) Fail(ArchiveDamage::Cancelled, "cancelled");
    }

    void Finish() {
        done_ = size_;
        Poll();
    }

private:
    // Only the entries' data moves the reports on: the end records, the
    // directory and each data descriptor are read before the data they
    // follow, and would put the check at the end of the file at once.
    void Reached(uint64_t end, uint64_t count, bool data) {
        if (data) done_ = std::max(done_, end);
        Worked(count);
    }

    Stream& stream_;
    uint64_t size_;
    const ArchiveCheckProgress& progress_;
    uint64_t done_ = 0;     // the furthest byte of entry data read, so the reports only grow
    uint64_t pending_ = 0;  // work since the last report
};

}  // namespace vellamont::archive_check
