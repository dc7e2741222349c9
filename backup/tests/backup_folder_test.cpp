// The backup folder: archive names, the names of temporary files, and the
// pruning that keeps the thirty newest archives dated up to now.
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

// The clock of the pruning tests: the new archive's time, 261217_060000.zip.
constexpr LocalDateTime kPruneNow{2026, 12, 17, 6, 0, 0, 0};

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
        EXPECT_TRUE(PruneBackups(folder.Path(), kPruneNow, c.files.back()).empty());
        std::vector<std::string> expected;
        for (const std::string& name : c.files)
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

// A clock that ran ahead and was put right leaves archives named after every
// new one. They are neither counted nor deleted, and named back; the 30
// newest dated up to now are kept, and the new archive always. Dated in the
// future means named more than two hours after the clock.
TEST(PruneBackups, ArchivesDatedInTheFutureAreNeitherCountedNorDeleted) {
    std::vector<std::string> future;
    for (int i = 1; i <= 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "300101_00%02d00.zip", i);
        future.push_back(name);
    }
    std::sort(future.begin(), future.end());
    const std::vector<std::string> of2030(future.begin(), future.begin() + 29);
    std::vector<std::string> of2025;
    for (int i = 1; i <= 31; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "25%02d%02d_120000.zip", 1 + (i - 1) / 28, 1 + (i - 1) % 28);
        of2025.push_back(name);
    }
    // Within the two hours after the clock: dated up to now.
    std::vector<std::string> nearAhead;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "261217_07%02d00.zip", i);
        nearAhead.push_back(name);
    }
    struct Case {
        const char* what;
        std::vector<std::string> files;  // the last one is the new archive
        std::vector<std::string> gone;
        std::vector<std::string> future;
    };
    std::vector<Case> cases;
    {
        std::vector<std::string> files = of2030;
        files.insert(files.end(), of2025.begin(), of2025.end());
        files.push_back("261217_060000.zip");
        cases.push_back({"29 of 2030 and 31 of 2025: the two oldest of 2025 go", files, {of2025[0], of2025[1]},
                         of2030});
    }
    {
        std::vector<std::string> files = future;
        files.push_back("261217_060000.zip");
        cases.push_back({"30 archives of 2030, then one of 2026", files, {}, future});
    }
    {
        // The second run after the clock went back keeps the first.
        std::vector<std::string> files = future;
        files.push_back("261217_000000.zip");
        files.push_back("261217_060000.zip");
        cases.push_back({"the run before survives the next one", files, {}, future});
    }
    {
        std::vector<std::string> files = OldArchiveNames(30);
        files.push_back("000101_000000.zip");
        cases.push_back({"the new archive sorts first and stays beside the 30 newest", files, {}, {}});
    }
    {
        std::vector<std::string> files = OldArchiveNames(31);
        files.insert(files.begin(), "261217_070000.ZIP");
        files.push_back("261217_060000.zip");
        const std::vector<std::string> old = OldArchiveNames(3);
        cases.push_back({"an archive an hour ahead counts", files, old, {}});
    }
    {
        std::vector<std::string> files = OldArchiveNames(31);
        files.insert(files.begin(), {"261217_080000.zip", "261217_080001.ZIP"});
        files.push_back("261217_060000.zip");
        const std::vector<std::string> old = OldArchiveNames(3);
        cases.push_back({"two hours ahead counts, a second more does not", files, old, {"261217_080001.ZIP"}});
    }
    {
        std::vector<std::string> files = OldArchiveNames(2);
        files.insert(files.begin(), nearAhead.begin(), nearAhead.end());
        files.push_back("261217_060000.zip");
        cases.push_back({"the new archive is kept though 30 newer ones count", files, OldArchiveNames(2), {}});
    }
    {
        // Files that are not archives are never dated in the future.
        std::vector<std::string> files = OldArchiveNames(31);
        for (const char* foreign : {"zz_data.zip", "991231_235959.zip.part", "991231_235959.zipx"})
            files.insert(files.begin(), foreign);
        files.push_back("261217_060000.zip");
        const std::vector<std::string> oldest = {OldArchiveNames(31)[0], OldArchiveNames(31)[1]};
        cases.push_back({"foreign names are not archives", files, oldest, {}});
    }
    {
        std::vector<std::string> files = {future[0], "261217_060000.zip"};
        cases.push_back({"too few to prune", files, {}, {future[0]}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        FillFolder(folder, c.files);
        EXPECT_EQ(PruneBackups(folder.Path(), kPruneNow, c.files.back()), c.future);
        std::vector<std::string> expected;
        for (const std::string& name : c.files)
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

TEST(DatedInFuture, MoreThanTwoHoursAfterTheClockByName) {
    const struct {
        const char* name;
        bool future;
    } cases[] = {
        {"261217_060000.zip", false},
        {"261217_080000.zip", false},
        {"261217_080000.ZIP", false},
        {"261217_080001.zip", true},
        {"261218_000000.Zip", true},
        {"300101_000000.zip", true},
        {"190001_120000.zip", false},  // no real date: its name decides
        {"991231_235959.zip", true},
    };
    for (const auto& c : cases) EXPECT_EQ(DatedInFuture(c.name, kPruneNow), c.future) << c.name;
    // Across midnight and the year's end.
    EXPECT_FALSE(DatedInFuture("270101_013000.zip", LocalDateTime{2026, 12, 31, 23, 30, 0, 0}));
    EXPECT_TRUE(DatedInFuture("270101_013001.zip", LocalDateTime{2026, 12, 31, 23, 30, 0, 0}));
}

TEST(PruneBackups, FolderNamedLikeAnArchiveIsNeitherCountedNorTouched) {
    ScratchFolder folder;
    const std::vector<std::string> dated = OldArchiveNames(31);
    fs::create_directory(folder.File("000000_000000.zip"));
    Touch(folder.File("000000_000000.zip") + kPathDelimiter + "inside.sql");
    for (const std::string& name : dated) Touch(folder.File(name));
    PruneBackups(folder.Path(), kPruneNow);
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
    EXPECT_NO_THROW(PruneBackups(folder.File("absent"), kPruneNow));
}

}  // namespace
}  // namespace vellamont
