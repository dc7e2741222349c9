// The gzip member reader over zlib's raw inflate.
#include "backup/gzip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"

namespace vellamont {

namespace {

constexpr size_t kBufferSize = 32768;
constexpr size_t kCrcReadSize = 1 << 20;
constexpr int kDataError = Z_DATA_ERROR;
// Deflate cannot expand data by more than about 1032 to 1, so a trailer that
// claims more than that is a lie; and however honest, no more than this much
// output room is taken ahead of the data.
constexpr uint64_t kMostExpansion = 1032;
constexpr uint64_t kLargestReservation = uint64_t{1} << 30;

uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void Fail(int code) { throw EZDecompressionError(code); }

void Check(int result) {
    if (result < 0) Fail(result);
}

// Bytes up to and including a zero byte, or to the end of the input.
std::string ReadZeroTerminated(Stream& input) {
    std::string text;
    uint8_t byte = 0;
    while (input.Position() < input.Size() && input.Read(&byte, 1) == 1) {
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    return text;
}

// Owns a raw inflate state so that every exit path ends it.
class RawInflater {
public:
    RawInflater() { Check(inflateInit2(&stream_, -MAX_WBITS)); live_ = true; }
    ~RawInflater() {
        if (live_) inflateEnd(&stream_);
    }
    void End() {
        live_ = false;
        Check(inflateEnd(&stream_));
    }
    z_stream& Z() { return stream_; }

private:
    z_stream stream_{};
    bool live_ = false;
};

// Writes the inflated bytes to the output, on a helper thread once the member
// has proved large. Growing a dump held in memory costs about as much as
// inflating it (every new page of it is first touched there), so with two
// processors the two overlap. The output receives the same bytes in the same
// order as direct writes would give, and a write failure surfaces on the
// calling thread as if the write had been its own. Small members, and every
// member when no thread can be started, are written directly, call by call.
class OutputPipe {
public:
    explicit OutputPipe(Stream& output) : output_(output), direct_(kBufferSize) {}
    ~OutputPipe() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (writer_.joinable()) writer_.join();
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Room for kBufferSize bytes of output.
    uint8_t* Room() { return writer_.joinable() ? blocks_[current_].get() + fill_ : direct_.data(); }

    // The next `count` bytes of Room() are output.
    void Produced(size_t count) {
        if (count == 0) return;
        if (!writer_.joinable()) {
            output_.Write(direct_.data(), count);
            written_ += count;
            if (written_ >= kLargeMember && !triedThread_) StartWriter();
            return;
        }
        fill_ += count;
        if (fill_ + kBufferSize > kBlockSize) Pass();
    }

    // Waits until every byte produced is in the output; raises what a write raised.
    void Finish() {
        if (!writer_.joinable()) return;
        if (fill_ > 0) Pass();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return failure_ || (queue_.empty() && !writing_); });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // Output after which the helper thread pays off.
    static constexpr uint64_t kLargeMember = uint64_t{1} << 20;
    // Eight inflate calls' worth per hand-over; four blocks keep both threads busy.
    static constexpr size_t kBlockSize = 8 * kBufferSize;
    static constexpr size_t kBlocks = 4;

    // Without the memory or the thread, direct writes go on.
    void StartWriter() {
        triedThread_ = true;
        const int priority = CurrentThreadPriority();
        try {
            for (size_t i = 0; i < kBlocks; ++i) blocks_.emplace_back(new uint8_t[kBlockSize]);
            for (size_t i = 1; i < kBlocks; ++i) free_.push_back(i);
            writer_ = std::thread([this, priority] {
                SetCurrentThreadPriority(priority);
                Work();
            });
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
        if (!writer_.joinable()) {
            blocks_.clear();
            free_.clear();
        }
    }

    struct Pending {
        size_t block;
        size_t size;
    };

    // Queues the current block and takes a free one to fill next.
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        queue_.push_back({current_, fill_});
        wake_.notify_all();
        done_.wait(lock, [this] { return failure_ || !free_.empty(); });
        if (failure_) std::rethrow_exception(failure_);
        current_ = free_.front();
        free_.pop_front();
        fill_ = 0;
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping with nothing left to write
            const Pending next = queue_.front();
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                output_.Write(blocks_[next.block].get(), next.size);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            writing_ = false;
            free_.push_back(next.block);
            if (failure) {
                failure_ = failure;
                queue_.clear();  // nothing after a failed write reaches the output
            }
            done_.notify_all();
            if (failure_) return;
        }
    }

    Stream& output_;
    std::vector<uint8_t> direct_;
    uint64_t written_ = 0;  // bytes written directly
    bool triedThread_ = false;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t current_ = 0;  // the block being filled, owned by the inflating thread
    size_t fill_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;  // the writer waits for blocks or the stop
    std::condition_variable done_;  // the inflating thread waits for free blocks
    std::deque<Pending> queue_;
    std::deque<size_t> free_;
    bool writing_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

void Inflate(Stream& input, Stream& output) {
    std::vector<uint8_t> in(kBufferSize);
    RawInflater inflater;
    z_stream& z = inflater.Z();
    OutputPipe pipe(output);

    try {
        bool ended = false;
        size_t got = input.Read(in.data(), in.size());
        while (got > 0) {
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
            // Keep going while input is left, and also while the last call filled
            // the output buffer: inflate may still hold output of input it has
            // already consumed (the tail of a long match).
            bool outputFull = false;
            do {
                z.next_out = pipe.Room();
                z.avail_out = static_cast<uInt>(kBufferSize);
                const int result = inflate(&z, Z_NO_FLUSH);
                const size_t produced = kBufferSize - z.avail_out;
                pipe.Produced(produced);
                if (result == Z_BUF_ERROR && produced == 0) break;  // needs more input
                Check(result);
                ended = result == Z_STREAM_END;
                outputFull = z.avail_out == 0;
            } while (!ended && (z.avail_in > 0 || outputFull));
            if (ended) {
                // Give back what follows the deflate data: the trailer starts there.
                if (z.avail_in > 0) input.Seek(input.Position() - z.avail_in);
                break;
            }
            got = input.Read(in.data(), in.size());
        }

        if (!ended) {
            z.next_in = in.data();
            z.avail_in = 0;
            for (;;) {
                z.next_out = pipe.Room();
                z.avail_out = static_cast<uInt>(kBufferSize);
                const int result = inflate(&z, Z_FINISH);
                const size_t produced = kBufferSize - z.avail_out;
                pipe.Produced(produced);
                if (result == Z_STREAM_END) break;
                // With finishing, zlib reports a buffer error also when it merely
                // filled the output; only a call that produced nothing is final.
                if (result == Z_BUF_ERROR && produced > 0) continue;
                Check(result);
                if (produced == 0) Fail(Z_BUF_ERROR);
            }
        }
    } catch (...) {
        // What was inflated before the failure is in the output; a write that
        // failed even earlier is the failure to report.
        pipe.Finish();
        throw;
    }
    pipe.Finish();
    inflater.End();
}

// Takes room in output for the data the member's trailer announces, so that a
// dump held in memory is not copied again each time its buffer would grow.
// The size is taken from the last 4 bytes of the input, which are the
// trailer's ISIZE unless something follows the member. Either way it is
// untrusted, so the claim is capped by what the compressed bytes can hold and
// by a fixed bound; a wrong claim costs only a later reallocation or room
// left unused.
void ReserveClaimedSize(Stream& input, Stream& output) {
    const uint64_t here = input.Position();
    const uint64_t inputSize = input.Size();
    if (inputSize < here || inputSize - here < 8) return;
    uint8_t isize[4];
    input.Seek(inputSize - sizeof isize);
    const size_t got = input.Read(isize, sizeof isize);
    input.Seek(here);
    if (got != sizeof isize) return;
    const uint64_t room = std::min({uint64_t{LoadLe32(isize)}, (inputSize - here) * kMostExpansion,
                                    kLargestReservation});
    output.Reserve(output.Position() + room);
}

}  // namespace

std::string EZLibError::MessageFor(int code) {
    switch (code) {
        case Z_NEED_DICT: return "need dictionary";
        case Z_STREAM_END: return "stream end";
        case Z_OK: return "ok";
        case Z_ERRNO: return "file error";
        case Z_STREAM_ERROR: return "stream error";
        case Z_DATA_ERROR: return "data error";
        case Z_MEM_ERROR: return "insufficient memory";
        case Z_BUF_ERROR: return "buffer error";
        case Z_VERSION_ERROR: return "incompatible version";
    }
    return "";
}

EZLibError::EZLibError(int code) : PlatformError(MessageFor(code)), code_(code) {}

GzipMemberInfo ReadGzipMember(Stream& input, Stream& output) {
    GzipMemberInfo info;
    uint8_t header[10];
    if (input.Read(header, sizeof header) < sizeof header) Fail(kDataError);
    const uint8_t flags = header[3];
    if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8 || flags >= 32) Fail(kDataError);
    const uint32_t mtime = LoadLe32(header + 4);
    if (mtime != 0) info.dateTime = mtime / 86400.0 + 25569.0;

    if (flags & 4) {  // FEXTRA: skipped unread, even past the end (caught below)
        uint8_t length[2];
        if (input.Read(length, 2) < 2) Fail(kDataError);
        input.Seek(input.Position() + (length[0] | length[1] << 8));
    }
    if (flags & 8) info.fileName = ReadZeroTerminated(input);
    if (flags & 16) info.comment = ReadZeroTerminated(input);
    if (flags & 2) input.Seek(input.Position() + 2);  // FHCRC is not verified
    if (input.Position() >= input.Size()) Fail(kDataError);

    const uint64_t start = output.Position();
    ReserveClaimedSize(input, output);
    Inflate(input, output);

    uint8_t trailer[8];
    if (input.Read(trailer, sizeof trailer) < sizeof trailer) Fail(kDataError);

    // The CRC goes over what was written, in a second pass, in large reads.
    const uint64_t end = output.Size();
    std::vector<uint8_t> buffer(kCrcReadSize);
    uLong crc = crc32(0, nullptr, 0);
    output.Seek(start);
    while (output.Position() < end) {
        const size_t got = output.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    }
    if (static_cast<uint32_t>(crc) != LoadLe32(trailer) ||
        static_cast<uint32_t>(end - start) != LoadLe32(trailer + 4))
        Fail(kDataError);
    return info;
}

void GunzipStream(Stream& input, Stream& output) { ReadGzipMember(input, output); }

}  // namespace vellamont
