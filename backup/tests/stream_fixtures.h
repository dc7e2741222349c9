// What the streaming-path tests share: zlib's deflate and gzip of test data,
// repeatable "random" bytes, the backup entry's spec, and a gzip member
// streamed through the pipeline into an archive.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backup/backup_pipeline.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_stream_writer.h"
#include "platform/files.h"

namespace vellamont::stream_fixtures {

inline const LocalDateTime kNow{2024, 3, 15, 14, 37, 59, 0};

// The same "random" bytes for both writers.
inline RandomSource CountingRandom() {
    auto next = std::make_shared<uint8_t>(7);
    return [next](void* buffer, size_t count) {
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < count; ++i) out[i] = (*next)++;
    };
}

// zlib's deflate of data at a level and strategy: raw (window bits -15) or a
// gzip member (31).
inline std::string Deflated(const std::string& data, int level, int windowBits, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string Gzip(const std::string& data) { return Deflated(data, 6, 31); }

inline std::string RawDeflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
    return Deflated(data, level, -MAX_WBITS, strategy);
}

inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

inline ZipEntrySpec Spec(const std::string& path, const std::string& password,
                         ZipEncryption encryption = ZipEncryption::ZipCrypto) {
    ZipEntrySpec spec;
    spec.encryption = encryption;
    spec.storedName = "zaloha.sql";
    spec.versionMadeBy = VersionMadeByForName("zaloha.sql");
    spec.password = password;
    spec.stamp = ToDosStamp(kNow);
    spec.removable = IsRemovableDrive(path);
    return spec;
}

// Streams the gzip member of data through the pipeline in pieces of the
// given sizes (cycled) and returns the finished archive's bytes.
inline std::string WithPipeline(const std::string& path, const std::string& data, const std::string& password,
                                const std::vector<size_t>& pieces,
                                ZipEncryption encryption = ZipEncryption::ZipCrypto) {
    ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, password, encryption),
                            CountingRandom());
    BackupPipeline pipeline(archive, nullptr);
    const std::string member = Gzip(data);
    size_t at = 0;
    for (size_t i = 0; at < member.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], member.size() - at);
        pipeline.Write(member.data() + at, n);
        at += n;
    }
    pipeline.Finish();
    return test_support::ReadFileBytes(archive.CompletedPath());
}

}  // namespace vellamont::stream_fixtures
