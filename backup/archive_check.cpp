// Reading an archive back: its end records and central directory, then its
// records in file order, each local header once, every entry's data through
// the cipher and inflate, compared with what the records say.
//
// The work is bounded by the file. Bytes read: the records from the start of
// the file to the central directory once (each local header, its data and its
// descriptor must end where the next record starts), the directory once, and
// the last 64 KiB + 22 bytes where the end record is searched: at most twice
// the file's size plus 84 bytes, whatever the records say. Bytes deciphered:
// each data byte once. Bytes inflated: an entry stops one byte past its
// recorded size, and a recorded size deflate could not reach from the entry's
// data (more than 1032 bytes out per byte in, its format's ceiling: a 258-byte
// match coded in 2 bits) is refused before inflating, so inflate gives at
// most 1032 bytes per byte of entry data plus 1033 per entry. The directory
// kept in memory is at most kCheckLargestDirectory bytes.
#include "backup/archive_check.h"

#include <memory>
#include <vector>

#include "backup/archive_check_entry.h"
#include "backup/archive_check_layout.h"
#include "common/errors.h"
#include "platform/files.h"

namespace vellamont {

using archive_check::CheckFailure;
using archive_check::Directory;
using archive_check::Entry;
using archive_check::Reader;
using archive_check::CheckEntry;
using archive_check::CheckLayout;
using archive_check::CheckNames;
using archive_check::ReadDirectory;
using archive_check::ReadEnd;

ArchiveCheckResult CheckArchive(Stream& archive, const std::string& password, const ArchiveCheckProgress& progress,
                                const ArchivePlainOutput& output) {
    ArchiveCheckResult result;
    try {
        Reader in(archive, progress);
        in.Poll();
        const Directory d = ReadEnd(in);
        std::vector<Entry> entries = ReadDirectory(in, d);
        // The layout first: a damaged name is told as damage, and no data
        // is inflated for a file whose records overlap.
        const std::vector<uint64_t> dataStarts = CheckLayout(in, entries, d);
        CheckNames(entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            in.Poll();
            CheckEntry(in, entries[i], dataStarts[i], password, result, output);
        }
        in.Finish();
    } catch (const CheckFailure& failure) {
        result.damage = failure.damage;
        result.detail = failure.detail;
    } catch (const OperationError& error) {
        result.damage = ArchiveDamage::Unreadable;
        result.detail = error.what();
    }
    return result;
}

ArchiveCheckResult CheckArchiveFile(const std::string& path, const std::string& password,
                                    const ArchiveCheckProgress& progress, const ArchivePlainOutput& output) {
    std::unique_ptr<FileStream> file;
    try {
        file = FileStream::Open(path, FileAccess::Read, FileShare::ReadDelete);
    } catch (const OperationError& error) {
        ArchiveCheckResult result;
        result.damage = ArchiveDamage::Unreadable;
        result.detail = error.what();
        return result;
    }
    return CheckArchive(*file, password, progress, output);
}

}  // namespace vellamont
