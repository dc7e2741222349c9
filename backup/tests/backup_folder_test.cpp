// The backup folder: archive names, the names of temporary files, and the
// pruning that keeps the thirty newest archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/tests/backup_fixtures.h"
#include "platform/files.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;
using namespace backup_fixtures;
using test_support::ScratchFolder;

// ---- Archive names ---------------------------------------------------------

TEST(BackupArchiveName, EveryFieldHasTwoDigits) {
    struct Case {
        LocalDateTime when;
        const char* name;
    } const cases[] = {
        {{2024, 3, 15, 14, 30, 5, 999}, "240315_143005.zip"},
        {{2000, 1, 1, 0, 0, 0, 0}, "000101_000000.zip"},
        {{2099, 12, 31, 23, 59, 59, 0}, "991231_235959.zip"},
        {{2107, 7, 4, 9, 8, 7, 0}, "070704_090807.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupArchiveName(c.when), c.name);
}

TEST(BackupArchiveName, PathJoinsFolderAndNameWithTheSystemDelimiter) {
    const LocalDateTime when{2024, 3, 15, 14, 30, 5, 0};
    EXPECT_EQ(BackupArchivePath("dir", when), std::string("dir") + kPathDelimiter + "240315_143005.zip");
}

// ---- Pruning ----------------------------------------------------------------

// Pruning runs after the new archive is in place, so it keeps 30.
TEST(PruneBackups, KeepsTheThirtyNewestNamesInCaseInsensitiveOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> gone;
    };
    std::vector<Case> cases;
    {
        const std::vector<std::string> dated = OldArchiveNames(35);
        cases.push_back({"35 archives lose the 5 oldest", dated, {dated.begin(), dated.begin() + 5}});
    }
    cases.push_back({"30 are left alone", OldArchiveNames(30), {}});
    {
        const std::vector<std::string> dated = OldArchiveNames(31);
        cases.push_back({"31 lose the oldest one", dated, {dated[0]}});
    }
    {
        // Files of other names, also ones whose 8.3 short names end in .ZIP
        // on Windows, neither count nor go.
        std::vector<std::string> files = OldArchiveNames(31);
        for (const char* foreign : {"data.zip", "0notes.zipx", "0data.zip_old", "00000_000000.zip", "0000000_000000.zip",
                                    "a00000_000000.zip", "000000-000000.zip", "000000_000000.zip.bak"})
            files.insert(files.begin(), foreign);
        cases.push_back({"only the program's archive names count", files, {OldArchiveNames(31)[0]}});
    }
    {
        // Upper-case archive names are the program's too, in folded order.
        std::vector<std::string> files = OldArchiveNames(32);
        files[1] = "190002_120000.ZIP";
        files[2] = "190003_120000.Zip";
        cases.push_back({"letter case is ignored", files, {files[0], files[1]}});
    }
    {
        // Other extensions are not archives and do not count.
        std::vector<std::string> files = OldArchiveNames(30);
        for (const char* other : {"000000_000000.zip.part", "notes.txt", "000000_000000.7z"}) files.push_back(other);
        cases.push_back({"only *.zip counts", files, {}});
    }
    {
        // A clock set back: the archive just written sorts first, and stays.
        std::vector<std::string> files = OldArchiveNames(30);
        files.push_back("000101_000000.zip");
        cases.push_back({"the new archive is kept however it sorts", files, {files[0]}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        FillFolder(folder, c.files);
        PruneBackups(folder.Path(), c.files.back());
        std::vector<std::string> expected;
        for (const std::string& name : c.files)
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

TEST(PruneBackups, FolderNamedLikeAnArchiveIsNeitherCountedNorTouched) {
    ScratchFolder folder;
    const std::vector<std::string> dated = OldArchiveNames(31);
    fs::create_directory(folder.File("000000_000000.zip"));
    Touch(folder.File("000000_000000.zip") + kPathDelimiter + "inside.sql");
    for (const std::string& name : dated) Touch(folder.File(name));
    PruneBackups(folder.Path());
    EXPECT_TRUE(fs::exists(folder.File("000000_000000.zip") + kPathDelimiter + "inside.sql"));
    EXPECT_FALSE(fs::exists(folder.File(dated[0])));
    for (size_t i = 1; i < dated.size(); ++i) EXPECT_TRUE(fs::exists(folder.File(dated[i]))) << dated[i];
}

TEST(BackupNames, ArchiveAndTemporaryNamesAreRecognisedExactly) {
    const struct {
        const char* name;
        bool archive;
        bool temporary;
    } cases[] = {
        {"240315_143005.zip", true, false},
        {"240315_143005.ZIP", true, false},
        {"240315_143005.zip.part", false, true},
        {"240315_143005.zip.stored.part", false, true},
        {"240315_143005.ZIP.part", false, true},
        {"240315_143005.zip.mine.part", false, false},
        {"24031a_143005.zip", false, false},
        {"240315-143005.zip", false, false},
        {"240315_143005.zipx", false, false},
        {"NOTE~1.ZIP", false, false},
        {"data.zip", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBackupArchiveName(c.name), c.archive);
        EXPECT_EQ(IsBackupTemporaryName(c.name), c.temporary);
    }
}

TEST(PruneBackups, MissingFolderIsNoFailure) {
    ScratchFolder folder;
    EXPECT_NO_THROW(PruneBackups(folder.File("absent")));
}

}  // namespace
}  // namespace vellamont
