// Raw deflate in independent chunks: each chunk is primed with the 32 KiB of
// source before it, ends on a byte boundary, and the chunks are joined in order.
#include "backup/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/allocation_probe.h"
#include "platform/thread_priority.h"

namespace vellamont {
namespace {

// Deflate's window: a chunk can refer back this far into its predecessor.
constexpr size_t kWindowSize = 32768;
// Raw deflate (no zlib or gzip framing) with the full 32 KiB window.
constexpr int kRawWindowBits = -15;
// zlib's default hash and buffer sizes, as its level 6 uses them.
constexpr int kMemLevel = 8;
// Keeps a chunk's length within zlib's 32-bit counts and crc32_combine's
// offset type, which is 32 bits wide on Windows.
constexpr size_t kLargestChunk = 64 * 1024 * 1024;

[[noreturn]] void ThrowZlib(const char* call, int code) {
    const char* text = zError(code);
    throw DeflateError(std::string(call) + " failed (" + std::to_string(code) + ": " +
                           (text != nullptr ? text : "unknown error") + ")",
                       code);
}

[[noreturn]] void ThrowOutOfMemory() {
    throw DeflateError("Not enough memory for the deflate encoder", Z_MEM_ERROR);
}

// One chunk of source and what became of it. The input holds the dictionary
// (up to 32 KiB of the source before the chunk) followed by the chunk itself.
struct Chunk {
    std::unique_ptr<uint8_t[]> input;
    size_t dictionarySize = 0;
    size_t dataSize = 0;
    bool last = false;

    std::unique_ptr<uint8_t[]> output;
    size_t outputCapacity = 0;
    size_t outputSize = 0;
    uint32_t crc = 0;
    std::exception_ptr error;
    bool done = false;  // set by the worker under the pipeline's lock
};

// One zlib deflate state, reset for every chunk it compresses.
class ChunkCompressor {
public:
    ChunkCompressor(int level, bool computeCrc) : level_(level), computeCrc_(computeCrc) {
        std::memset(&stream_, 0, sizeof stream_);
        const int rc = deflateInit2(&stream_, level, Z_DEFLATED, kRawWindowBits, kMemLevel,
                                    Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) ThrowZlib("deflateInit2", rc);
    }
    ~ChunkCompressor() { deflateEnd(&stream_); }
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    void Compress(Chunk& chunk) {
        int rc = deflateReset(&stream_);
        if (rc != Z_OK) ThrowZlib("deflateReset", rc);
        // Stored blocks never refer back, so level 0 needs no dictionary.
        if (chunk.dictionarySize > 0 && level_ != 0) {
            rc = deflateSetDictionary(&stream_, chunk.input.get(),
                                      static_cast<uInt>(chunk.dictionarySize));
            if (rc != Z_OK) ThrowZlib("deflateSetDictionary", rc);
        }
        const uint8_t* data = chunk.input.get() + chunk.dictionarySize;
        if (computeCrc_) {
            chunk.crc = static_cast<uint32_t>(
                crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(chunk.dataSize)));
        }

        // The bound covers a finished stream; the sync flush's empty stored
        // block adds at most 5 bytes more (and a few bits of a pending block).
        const size_t bound = deflateBound(&stream_, static_cast<uLong>(chunk.dataSize)) + 16;
        if (chunk.outputCapacity < bound) Grow(chunk, bound);
        chunk.outputSize = 0;

        // Every chunk but the last ends with a sync flush: the empty stored
        // block aligns the output to a byte and leaves the stream open, so the
        // next chunk's blocks follow directly. Only the last block is final.
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(chunk.dataSize);
        for (;;) {
            stream_.next_out = chunk.output.get() + chunk.outputSize;
            stream_.avail_out = static_cast<uInt>(chunk.outputCapacity - chunk.outputSize);
            rc = deflate(&stream_, flush);
            chunk.outputSize = chunk.outputCapacity - stream_.avail_out;
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) ThrowZlib("deflate", rc);
            // A flush is complete once deflate leaves output space unused.
            if (!chunk.last && stream_.avail_in == 0 && stream_.avail_out != 0) break;
            if (stream_.avail_out != 0) ThrowZlib("deflate", rc);  // no progress
            Grow(chunk, chunk.outputCapacity * 2);
        }
    }

private:
    static void Grow(Chunk& chunk, size_t capacity) {
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (chunk.outputSize > 0) std::memcpy(bigger.get(), chunk.output.get(), chunk.outputSize);
        chunk.output = std::move(bigger);
        chunk.outputCapacity = capacity;
    }

    int level_;
    bool computeCrc_;
    z_stream stream_;
};

// Adds a compressed chunk to the result and hands it to the sink.
void Deliver(const Chunk& chunk, bool computeCrc, const DeflateSink& sink, DeflateResult& result) {
    if (computeCrc) {
        result.crc32 = static_cast<uint32_t>(
            crc32_combine(result.crc32, chunk.crc, static_cast<z_off_t>(chunk.dataSize)));
    }
    result.bytesIn += chunk.dataSize;
    result.bytesOut += chunk.outputSize;
    if (chunk.outputSize > 0) sink(chunk.output.get(), chunk.outputSize);
}

// Worker threads that compress queued chunks. The calling thread reads the
// source into a ring of chunks, queues them, and delivers them in order as
// they complete; a chunk's buffers are reused once it has been delivered.
// Destruction stops and joins the workers, also when a failure unwinds.
class WorkerPool {
public:
    // The workers run at the caller's priority: a backup started from the
    // idle-priority poll thread must not take the processors from the user.
    // A thread that cannot be started fails the whole encoder: the threads
    // already running are stopped and joined first, so nothing is left
    // joinable behind the failure.
    WorkerPool(unsigned workers, int level, bool computeCrc) {
        const int priority = CurrentThreadPriority();
        try {
            threads_.reserve(workers);
            for (unsigned i = 0; i < workers; ++i) {
                AllocationProbe("deflate worker");
                threads_.emplace_back([this, level, computeCrc, priority] {
                    SetCurrentThreadPriority(priority);
                    Work(level, computeCrc);
                });
            }
        } catch (const std::system_error& failure) {
            StopAll();
            throw DeflateError(std::string("Cannot start the deflate threads (") + failure.what() + ")", Z_ERRNO);
        } catch (...) {
            StopAll();
            throw;
        }
    }
    ~WorkerPool() { StopAll(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(Chunk& chunk) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&chunk);
        }
        workCv_.notify_one();
    }

    void WaitFor(const Chunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        doneCv_.wait(lock, [&chunk] { return chunk.done; });
    }

private:
    void StopAll() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    void Work(int level, bool computeCrc) {
        std::unique_ptr<ChunkCompressor> compressor;
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workCv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                chunk = queue_.front();
                queue_.pop_front();
            }
            try {
                if (!compressor) compressor.reset(new ChunkCompressor(level, computeCrc));
                compressor->Compress(*chunk);
            } catch (const std::bad_alloc&) {
                chunk->error = std::make_exception_ptr(
                    DeflateError("Not enough memory for the deflate encoder", Z_MEM_ERROR));
            } catch (...) {
                chunk->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                chunk->done = true;
            }
            doneCv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable doneCv_;
    std::deque<Chunk*> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

struct ParallelDeflater::State {
    State(const DeflateOptions& options, DeflateSink sink);

    int level = 6;
    bool computeCrc = true;
    size_t chunkSize = kDeflateDefaultChunkSize;
    unsigned workers = 1;
    DeflateSink sink;

    // With workers, a ring of chunks: `inFlight` of them from `head` on are
    // queued or compressing, the one after them is being filled. Without, one
    // chunk compressed on the calling thread.
    std::vector<Chunk> ring;
    size_t head = 0;
    size_t inFlight = 0;
    std::unique_ptr<ChunkCompressor> compressor;
    std::unique_ptr<WorkerPool> pool;
    // The last 32 KiB written, which primes the next chunk.
    std::vector<uint8_t> history;
    bool finished = false;
    DeflateResult result;

    Chunk& Filling() { return ring[(head + inFlight) % ring.size()]; }
    void StartChunk();
    void Submit(bool last);
    void DeliverHead();
};

namespace {

void ValidateLevel(int level) {
    if (level < 0 || level > 9)
        throw DeflateError("Invalid deflate level " + std::to_string(level), Z_STREAM_ERROR);
}

}  // namespace

ParallelDeflater::State::State(const DeflateOptions& options, DeflateSink sinkFunction)
    : sink(std::move(sinkFunction)) {
    level = options.level == Z_DEFAULT_COMPRESSION ? 6 : options.level;
    ValidateLevel(level);
    computeCrc = options.computeCrc;
    chunkSize = std::min(kLargestChunk, std::max(kWindowSize, options.chunkSize == 0 ? kDeflateDefaultChunkSize
                                                                                        : options.chunkSize));
    unsigned threads = options.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Workers are started only for input that proves to need them (a second
    // chunk); a small entry is compressed on the calling thread.
    workers = threads;
    // Room for the whole ring now, so that growing it never moves a chunk.
    ring.reserve(2 * static_cast<size_t>(workers));
    ring.resize(1);
    history.reserve(kWindowSize);
    StartChunk();
}

// Primes the chunk being filled with the history.
void ParallelDeflater::State::StartChunk() {
    Chunk& chunk = Filling();
    if (!chunk.input) {
        AllocationProbe("deflate chunk");
        chunk.input.reset(new uint8_t[kWindowSize + chunkSize]);
    }
    chunk.dictionarySize = history.size();
    if (!history.empty()) std::memcpy(chunk.input.get(), history.data(), history.size());
    chunk.dataSize = 0;
    chunk.done = false;
    chunk.error = nullptr;
}

// Hands the filled chunk to a worker (or compresses it here), then makes the
// next one ready, delivering finished chunks in order as room is needed.
void ParallelDeflater::State::Submit(bool last) {
    Chunk& chunk = Filling();
    chunk.last = last;
    const size_t keep = std::min(chunk.dataSize, kWindowSize);
    const uint8_t* data = chunk.input.get() + chunk.dictionarySize;
    history.assign(data + chunk.dataSize - keep, data + chunk.dataSize);

    if (!pool && !last && workers > 1) {
        // A second chunk is coming: from here on the workers compress.
        ring.resize(2 * static_cast<size_t>(workers));
        pool.reset(new WorkerPool(workers, level, computeCrc));
    }
    if (!pool) {
        if (!compressor) compressor.reset(new ChunkCompressor(level, computeCrc));
        compressor->Compress(chunk);
        chunk.done = true;
        ++inFlight;
        DeliverHead();
    } else {
        pool->Submit(chunk);
        ++inFlight;
        if (inFlight == ring.size()) DeliverHead();
    }
    if (!last) StartChunk();
}

void ParallelDeflater::State::DeliverHead() {
    Chunk& chunk = ring[head];
    if (pool) pool->WaitFor(chunk);
    if (chunk.error) std::rethrow_exception(chunk.error);
    Deliver(chunk, computeCrc, sink, result);
    head = (head + 1) % ring.size();
    --inFlight;
}

ParallelDeflater::ParallelDeflater(const DeflateOptions& options, DeflateSink sink) {
    try {
        state_.reset(new State(options, std::move(sink)));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

ParallelDeflater::~ParallelDeflater() = default;

void ParallelDeflater::Write(const uint8_t* data, size_t size) {
    State& s = *state_;
    if (s.finished) throw DeflateError("Deflate stream already finished", Z_STREAM_ERROR);
    try {
        while (size > 0) {
            Chunk* chunk = &s.Filling();
            // A full chunk goes only once more data shows it is not the last.
            if (chunk->dataSize == s.chunkSize) {
                s.Submit(false);
                chunk = &s.Filling();
            }
            const size_t n = std::min(size, s.chunkSize - chunk->dataSize);
            std::memcpy(chunk->input.get() + chunk->dictionarySize + chunk->dataSize, data, n);
            chunk->dataSize += n;
            data += n;
            size -= n;
        }
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

DeflateResult ParallelDeflater::Finish() {
    State& s = *state_;
    if (s.finished) return s.result;
    try {
        s.Submit(true);
        while (s.inFlight > 0) s.DeliverHead();
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    s.finished = true;
    s.pool.reset();
    return s.result;
}

uint64_t ParallelDeflater::Delivered() const { return state_->result.bytesIn; }

DeflateResult DeflateRaw(Stream& source, uint64_t count, const DeflateOptions& options,
                         const DeflateSink& sink) {
    ParallelDeflater deflater(options, sink);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count, 64 * 1024)));
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        source.ReadExact(buffer.data(), want);
        deflater.Write(buffer.data(), want);
        count -= want;
    }
    return deflater.Finish();
}

DeflateResult DeflateRaw(Stream& source, uint64_t count, int level, const DeflateSink& sink,
                         unsigned threads) {
    DeflateOptions options;
    options.level = level;
    options.threads = threads;
    return DeflateRaw(source, count, options, sink);
}

}  // namespace vellamont
