// zlib's deflate of test data in each of its wrappings: raw deflate data, the
// zlib format, and a gzip member, as the readers under test meet them; and
// zlib's inflate, the independent reader of what the code under test wrote.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace vellamont::test_support {

// windowBits picks the wrapping: -15 raw, 15 the zlib format, 31 a gzip
// member. A failure throws, so no test goes on with half an input.
inline std::string Deflated(const std::string& data, int level, int windowBits, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 refused level " + std::to_string(level) + ", window bits " +
                                 std::to_string(windowBits));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish: " + std::to_string(result));
    return out;
}

inline std::string RawDeflate(const std::string& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    return Deflated(data, level, -MAX_WBITS, strategy);
}
inline std::string ZlibDeflate(const std::string& data) { return Deflated(data, 6, MAX_WBITS); }
inline std::string Gzip(const std::string& data) { return Deflated(data, 6, 16 + MAX_WBITS); }

// The data inflated in the wrapping windowBits picks (as for Deflated);
// `whole` says whether the stream ended where zlib expects it to. What came
// before a fault is returned all the same.
inline std::string Inflated(const std::string& data, int windowBits, bool& whole) {
    z_stream z{};
    whole = false;
    if (inflateInit2(&z, windowBits) != Z_OK) return std::string();
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    whole = result == Z_STREAM_END;
    return out;
}

// Raw deflate data inflated, or "<inflate failed>" when it does not end.
inline std::string RawInflate(const std::string& data) {
    bool whole = false;
    std::string out = Inflated(data, -MAX_WBITS, whole);
    return whole ? out : "<inflate failed>";
}

}  // namespace vellamont::test_support
