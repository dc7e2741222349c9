// Raw deflate encoder (RFC 1951) that compresses a stream in chunks on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/errors.h"
#include "common/stream.h"

namespace vellamont {

// A zlib failure or an allocation failure inside the encoder. The message names
// the zlib call and its result ("deflateInit2 failed (-4: insufficient memory)").
class DeflateError : public PlatformError {
public:
    DeflateError(const std::string& message, int zlibCode)
        : PlatformError(message), zlibCode_(zlibCode) {}
    int ZlibCode() const { return zlibCode_; }

private:
    int zlibCode_;
};

// Receives the compressed bytes in order, always on the thread that called
// DeflateRaw. The pointer is valid only for the duration of the call.
using DeflateSink = std::function<void(const uint8_t* data, size_t size)>;

// What one DeflateRaw call consumed and produced.
struct DeflateResult {
    uint64_t bytesIn = 0;   // source bytes read (always the requested count)
    uint64_t bytesOut = 0;  // compressed bytes handed to the sink
    uint32_t crc32 = 0;     // ZIP CRC-32 of the source bytes; 0 when not computed
};

// Chunk size used when the options leave it at 0. Large enough that priming
// every chunk with the 32 KiB before it costs little, small enough that the
// chunks in flight stay a few MiB.
constexpr size_t kDeflateDefaultChunkSize = 256 * 1024;

struct DeflateOptions {
    // zlib level: 1..9, 0 for stored blocks only, -1 for zlib's default (6).
    int level = 6;
    // Worker threads; 0 means one per processor. With 1 the chunks are
    // compressed on the calling thread. The output bytes do not depend on it.
    unsigned threads = 0;
    // Source bytes per chunk; 0 means kDeflateDefaultChunkSize. At least 32 KiB
    // is used so that a chunk's dictionary always comes from its predecessor,
    // at most 64 MiB.
    size_t chunkSize = 0;
    // Computes the CRC-32 of the source in the workers, so that a caller that
    // needs it does not read the source a second time.
    bool computeCrc = true;
};

// One raw deflate stream (32 KiB window, no zlib or gzip framing, last block
// final) made from bytes pushed in as they arrive. Input is cut into chunks;
// each chunk is primed with the 32 KiB before it, ends on a byte boundary
// (sync flush) and is compressed on a worker thread once the input proves
// larger than one chunk, so the output does not depend on the thread count
// or on how the input was split into writes. The compressed bytes reach the
// sink in order, on the thread that calls Write or Finish. Memory stays a few
// chunks per worker whatever the input's length.
//
// Failures: DeflateError for zlib and memory failures (also when a worker
// thread cannot be started); whatever the sink throws passes through. After a
// failure the object is only to be destroyed; destruction stops and joins the
// workers.
class ParallelDeflater {
public:
    ParallelDeflater(const DeflateOptions& options, DeflateSink sink);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    void Write(const uint8_t* data, size_t size);
    // Compresses what is left, ends the stream and waits for every chunk.
    DeflateResult Finish();
    // Input bytes whose compressed form has reached the sink.
    uint64_t Delivered() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads `count` bytes sequentially from `source`, starting at its current
// position, and delivers ONE raw deflate stream (32 KiB window, no zlib or
// gzip framing, last block final) to `sink`. The source and the sink are used
// only on the calling thread. Memory stays bounded whatever `count` is: only a
// few chunks per worker are read ahead.
//
// Throws StreamError("Stream read error") when the source ends before `count`
// bytes, DeflateError for zlib and memory failures; whatever the sink throws
// passes through. In every case the workers have stopped before it returns.
DeflateResult DeflateRaw(Stream& source, uint64_t count, const DeflateOptions& options,
                         const DeflateSink& sink);

// The same with the default chunk size, computing the CRC-32.
DeflateResult DeflateRaw(Stream& source, uint64_t count, int level, const DeflateSink& sink,
                         unsigned threads = 0);

}  // namespace vellamont
