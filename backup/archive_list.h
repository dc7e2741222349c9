// The program's own archives in a backup folder as the archives window lists
// them: newest first, with their sizes and the time their names carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellamont {

struct BackupArchiveFile {
    std::string name;       // "yymmdd_hhnnss.zip", without the folder
    uint64_t size = 0;
    bool sizeKnown = false; // false when the file could not be opened to measure it
};

// The folder's archives (IsBackupArchiveName; folders and temporary files
// left out), newest first. Names sort as their times do, the years being
// 2000 to 2099. A folder that cannot be searched gives an empty list.
std::vector<BackupArchiveFile> ListBackupArchives(const std::string& backupDir);

// The time an archive's name carries, as the window shows it:
// "261217_060000.zip" gives "17.12.2026 06:00:00".
std::string ArchiveTimeText(const std::string& name);

}  // namespace vellamont
