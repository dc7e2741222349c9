// The archives of a backup folder, newest first, and the time in their names.
#include "backup/archive_list.h"

#include <algorithm>

#include "backup/backup_run.h"
#include "common/errors.h"
#include "platform/files.h"

namespace vellamont {

std::vector<BackupArchiveFile> ListBackupArchives(const std::string& backupDir) {
    std::vector<BackupArchiveFile> archives;
    for (const DirectoryEntry& entry : ListDirectory(backupDir, "*")) {
        if ((entry.attributes & kAttrDirectory) || !IsBackupArchiveName(entry.name)) continue;
        BackupArchiveFile archive;
        archive.name = entry.name;
        try {
            // Others may go on reading and writing: measuring never stands in
            // a backup's way.
            auto file = FileStream::Open(backupDir + kPathDelimiter + entry.name, FileAccess::Read, FileShare::ReadWrite);
            archive.size = file->Size();
            archive.sizeKnown = true;
        } catch (const PlatformError&) {
        }
        archives.push_back(std::move(archive));
    }
    // "yymmdd_hhnnss" are digits in the order of time; the letter case of
    // ".zip" does not take part.
    std::sort(archives.begin(), archives.end(), [](const BackupArchiveFile& a, const BackupArchiveFile& b) {
        return a.name.compare(0, 13, b.name, 0, 13) > 0;
    });
    return archives;
}

std::string ArchiveTimeText(const std::string& name) {
    if (!IsBackupArchiveName(name)) return name;
    const std::string d = name.substr(0, 6);
    const std::string t = name.substr(7, 6);
    return d.substr(4, 2) + "." + d.substr(2, 2) + ".20" + d.substr(0, 2) + " " + t.substr(0, 2) + ":" +
           t.substr(2, 2) + ":" + t.substr(4, 2);
}

}  // namespace vellamont
