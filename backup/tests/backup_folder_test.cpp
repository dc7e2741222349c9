// The backup folder: archive names, the names of temporary files, and the
// pruning that keeps the thirty newest archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// A clock that ran ahead and was put right: every new archive sorts before
// the ones made meanwhile. Pruning by name would then delete the run before
// the new one, each time. Nothing is deleted while an archive is named after
// the new one, and that name is reported.
TEST(PruneBackups, ArchivesNamedAfterTheNewOneHoldThePruningBack) {
    std::vector<std::string> future;
    for (int i = 1; i <= 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "300101_00%02d00.zip", i);
        future.push_back(name);
    }
    std::sort(future.begin(), future.end());
    struct Case {
        const char* what;
        std::vector<std::string> files;  // the last one is the new archive
        std::vector<std::string> gone;
        std::string newer;
    };
    std::vector<Case> cases;
    {
        std::vector<std::string> files = future;
        files.push_back("261217_060000.zip");
        cases.push_back({"30 archives of 2030, then one of 2026", files, {}, future.back()});
    }
    {
        // The second run after the clock went back keeps the first.
        std::vector<std::string> files = future;
        files.push_back("261217_060000.zip");
        files.push_back("261217_120000.zip");
        cases.push_back({"the run before survives the next one", files, {}, future.back()});
    }
    {
        std::vector<std::string> files = OldArchiveNames(30);
        files.push_back("000101_000000.zip");
        cases.push_back({"the new archive sorts first", files, {}, OldArchiveNames(30).back()});
    }
    {
        // One later name is enough, in any letter case.
        std::vector<std::string> files = OldArchiveNames(31);
        files.insert(files.begin(), "261217_070000.ZIP");
        files.push_back("261217_060000.zip");
        cases.push_back({"one archive an hour ahead", files, {}, "261217_070000.ZIP"});
    }
    {
        // Files that are not archives never hold it back.
        std::vector<std::string> files = OldArchiveNames(31);
        for (const char* foreign : {"zz_data.zip", "991231_235959.zip.part", "991231_235959.zipx"})
            files.insert(files.begin(), foreign);
        files.push_back("261217_060000.zip");
        const std::vector<std::string> oldest = {OldArchiveNames(31)[0], OldArchiveNames(31)[1]};
        cases.push_back({"foreign names are not archives", files, oldest, ""});
    }
    {
        // At 30 or fewer nothing is due, so nothing is held back either.
        std::vector<std::string> files = {future[0], "261217_060000.zip"};
        cases.push_back({"too few to prune", files, {}, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        FillFolder(folder, c.files);
        EXPECT_EQ(PruneBackups(folder.Path(), c.files.back()), c.newer);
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
