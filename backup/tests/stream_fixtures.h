// What the streaming-path tests share: zlib's deflate and gzip of test data
// (the shared test codecs'), repeatable "random" bytes, the backup entry's
// spec, a gzip member streamed through the pipeline into an archive, and the
// archive check over an archive's bytes.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/backup_pipeline.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_stream_writer.h"
#include "platform/files.h"
#include "testing/codecs/deflate.h"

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

using test_support::Gzip;
using test_support::RawDeflate;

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

// The same into a scratch folder of its own, which stands on a removable
// drive if asked.
inline std::string ArchiveOf(const std::string& data, const std::string& password, const std::vector<size_t>& pieces,
                             ZipEncryption encryption = ZipEncryption::ZipCrypto, bool removable = false) {
    test_support::ScratchFolder folder;
    if (removable) DeclareRemovablePrefix(folder.Path());
    const std::string zip = WithPipeline(folder.File("a.zip"), data, password, pieces, encryption);
    ClearRemovablePrefixes();
    return zip;
}

// The archive check over an archive's bytes.
inline ArchiveCheckResult CheckBytes(const std::string& zip, const std::string& password,
                                     const ArchiveCheckProgress& progress = nullptr) {
    MemoryStream stream(zip);
    return CheckArchive(stream, password, progress);
}

}  // namespace vellamont::stream_fixtures
