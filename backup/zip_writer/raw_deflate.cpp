// The raw deflate encoder: zlib's deflate with a 32 KiB window and no framing.
#include "backup/zip_writer/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vellamont {

namespace {

constexpr size_t kPieceSize = 64 * 1024;

[[noreturn]] void Fail(const char* call, int code) {
    if (code == Z_MEM_ERROR) throw DeflateError("Not enough memory for the deflate encoder", code);
    const char* text = zError(code);
    throw DeflateError(std::string(call) + " failed (" + std::to_string(code) + ": " +
                           (text != nullptr ? text : "unknown error") + ")",
                       code);
}

}  // namespace

DeflateResult DeflateRaw(Stream& source, uint64_t count, int level, const DeflateSink& sink) {
    z_stream z{};
    const int init = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (init != Z_OK) Fail("deflateInit2", init);
    struct DeflateEnd {
        z_stream& z;
        ~DeflateEnd() { deflateEnd(&z); }
    } end{z};

    std::vector<uint8_t> in(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(count, 1), kPieceSize)));
    std::vector<uint8_t> out(kPieceSize);
    DeflateResult result;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t left = count;
    for (;;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
        if (want > 0) source.ReadExact(in.data(), want);
        crc = crc32(crc, in.data(), static_cast<uInt>(want));
        left -= want;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(want);
        int rc = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) Fail("deflate", rc);
            const size_t made = out.size() - z.avail_out;
            if (made > 0) {
                sink(out.data(), made);
                result.bytesOut += made;
            }
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END) Fail("deflate", rc);
            break;
        }
    }
    result.bytesIn = count;
    result.crc32 = static_cast<uint32_t>(crc);
    return result;
}

}  // namespace vellamont
