// The backups' state for the operator: which archive counts as the last good
// backup, the menu's wording, and the warnings once a day, on a clock the
// tests set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backup/backup_state.h"
#include "platform/local_dates.h"
#include "resources/texts.h"
#include "testing/local_times.h"

namespace vellamont {
namespace {

using test_support::At;
using test_support::Stamp;

BackupRecord Good(const LocalDateTime& when, uint64_t size, const std::string& name) {
    BackupRecord record;
    record.good = true;
    record.when = when;
    record.size = size;
    record.name = name;
    return record;
}

BackupRecord NoneSince(const LocalDateTime& when) {
    BackupRecord record;
    record.when = when;
    return record;
}

BackupFolderView Folder(std::vector<std::pair<std::string, uint64_t>> files) {
    BackupFolderView view;
    view.listed = true;
    for (auto& file : files) view.entries.push_back(DirectoryEntry{file.first, kAttrArchive, file.second});
    return view;
}

BackupReport Done(const std::string& name, uint64_t size) {
    BackupReport report;
    report.status = BackupStatus::Done;
    report.archiveName = name;
    report.archiveSize = size;
    return report;
}

AutomaticBackupOutcome FailedStep(uint64_t nextInMs, bool retryPlanned = true,
                                  const std::string& message = "Read timed out.") {
    AutomaticBackupOutcome outcome;
    outcome.report.status = BackupStatus::Failed;
    outcome.report.message = message;
    outcome.nextTryInMs = nextInMs;
    outcome.retryPlanned = retryPlanned;
    return outcome;
}

AutomaticBackupOutcome GoodStep(const std::string& name, uint64_t size) {
    AutomaticBackupOutcome outcome;
    outcome.report = Done(name, size);
    return outcome;
}

const std::string kLast = kTxtBackupLast;

// ---- Times and names ---------------------------------------------------------

TEST(BackupState, ArchiveNamesGiveTheirLocalTimeWhenItIsARealOne) {
    const struct {
        const char* name;
        bool valid;
        LocalDateTime when;
    } cases[] = {
        {"261217_060005.zip", true, At(2026, 12, 17, 6, 0, 5)},
        {"300101_000000.ZIP", true, At(2030, 1, 1, 0, 0, 0)},
        {"240229_235959.zip", true, At(2024, 2, 29, 23, 59, 59)},
        {"250229_120000.zip", false, {}},  // no 29 February in 2025
        {"261317_060000.zip", false, {}},
        {"261200_060000.zip", false, {}},
        {"261217_240000.zip", false, {}},
        {"261217_066000.zip", false, {}},
        {"261217_060000.zip.part", false, {}},
        {"data.zip", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto when = ArchiveNameTime(c.name);
        ASSERT_EQ(when.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(Stamp(*when), Stamp(c.when));
        }
    }
}

// ---- The stored record --------------------------------------------------------------

TEST(BackupState, RecordSurvivesItsStoredFormAndBadTextReadsAsNothingKnown) {
    const BackupRecord good = Good(At(2026, 12, 17, 6, 0, 5), 12897484, "261217_060005.zip");
    EXPECT_EQ(FormatBackupRecord(good), "2026-12-17 06:00:05 12897484 261217_060005.zip");
    EXPECT_EQ(ParseBackupRecord(FormatBackupRecord(good)), good);
    const BackupRecord none = NoneSince(At(2026, 12, 10, 8, 0));
    EXPECT_EQ(FormatBackupRecord(none), "- 2026-12-10 08:00:00");
    EXPECT_EQ(ParseBackupRecord(FormatBackupRecord(none)), none);
    EXPECT_EQ(FormatBackupRecord(BackupRecord{}), "-");

    for (const char* bad : {"", "-", "- 2026-12-10", "- 2026-12-10 08:00:00 x", "2026-12-17 06:00:05",
                            "2026-12-17 06:00:05 12x 261217_060005.zip", "2026-12-17 06:00:05 12 data.zip",
                            "2026-13-17 06:00:05 12 261217_060005.zip", "2026-12-17 06:00:05  261217_060005.zip",
                            "0000-12-17 06:00:05 1 261217_060005.zip"}) {
        SCOPED_TRACE(bad);
        const BackupRecord read = ParseBackupRecord(bad);
        EXPECT_FALSE(read.good);
        EXPECT_EQ(read.when.year, 0);
    }
}

TEST(BackupState, NoticeDaysSurviveTheirStoredForm) {
    const BackupNoticeDays days{"2026-12-17", ""};
    EXPECT_EQ(FormatBackupNoticeDays(days), "2026-12-17 -");
    EXPECT_EQ(ParseBackupNoticeDays("2026-12-17 -"), days);
    EXPECT_EQ(ParseBackupNoticeDays("- 2026-12-16"), (BackupNoticeDays{"", "2026-12-16"}));
    for (const char* bad : {"", "2026-12-17", "2026-12-17 x", "17.12.2026 -"})
        EXPECT_EQ(ParseBackupNoticeDays(bad), BackupNoticeDays{}) << bad;
}

// ---- Which archive counts -----------------------------------------------------------

TEST(BackupState, TheFolderDecidesTheLastGoodBackupAndTheFutureDoesNotCount) {
    const LocalDateTime now = At(2026, 12, 17, 12, 0);
    const BackupRecord stored = Good(At(2026, 12, 17, 6, 0), 500000, "261217_060000.zip");
    struct Case {
        const char* what;
        BackupRecord stored;
        BackupFolderView folder;
        std::string expected;  // the stored form of the result
    };
    BackupFolderView unreachable;
    BackupFolderView withFolderEntry = Folder({{"261217_080000.zip", 7}});
    withFolderEntry.entries[0].attributes = kAttrDirectory;
    const Case cases[] = {
        {"the stored run's archive is there", stored, Folder({{"261216_060000.zip", 9}, {"261217_060000.zip", 512}}),
         "2026-12-17 06:00:00 512 261217_060000.zip"},
        {"a newer archive (a restart after a run of another copy)", stored,
         Folder({{"261217_060000.zip", 512}, {"261217_110000.zip", 600}}),
         "2026-12-17 11:00:00 600 261217_110000.zip"},
        {"a restored folder without the stored run's archive", stored,
         Folder({{"261215_060000.zip", 400}, {"261214_060000.zip", 300}}),
         "2026-12-15 06:00:00 400 261215_060000.zip"},
        {"archives of 2030 are not backups made", BackupRecord{},
         Folder({{"300101_120000.zip", 1}, {"261216_180000.zip", 44}}), "2026-12-16 18:00:00 44 261216_180000.zip"},
        {"an archive within the summer-time margin counts", BackupRecord{},
         Folder({{"261217_133000.zip", 10}, {"261217_150000.zip", 11}}), "2026-12-17 13:30:00 10 261217_133000.zip"},
        {"only archives of the future: none since now", BackupRecord{}, Folder({{"300101_120000.zip", 1}}),
         "- 2026-12-17 12:00:00"},
        {"an emptied folder: none since the last good run known", stored, Folder({{"data.zip", 5}}),
         "- 2026-12-17 06:00:00"},
        {"a folder named like an archive is none", BackupRecord{}, withFolderEntry, "- 2026-12-17 12:00:00"},
        {"a name that is no date is none", NoneSince(At(2026, 12, 1, 0, 0)), Folder({{"261399_000000.zip", 5}}),
         "- 2026-12-01 00:00:00"},
        {"a folder not there keeps the record", stored, unreachable, "2026-12-17 06:00:00 500000 261217_060000.zip"},
        {"a stored run in the future is not kept", Good(At(2030, 1, 1, 0, 0), 5, "300101_000000.zip"), unreachable,
         "- 2026-12-17 12:00:00"},
        {"a stored none-since in the future starts now", NoneSince(At(2030, 1, 1, 0, 0)), Folder({}),
         "- 2026-12-17 12:00:00"},
        {"nothing known and no folder: none since now", BackupRecord{}, unreachable, "- 2026-12-17 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatBackupRecord(ReconcileBackupRecord(c.stored, c.folder, now)), c.expected);
    }
}

TEST(BackupState, ArchivesMoreThanTwoHoursAheadAreDatedInTheFuture) {
    const LocalDateTime now = At(2026, 12, 17, 12, 0);
    EXPECT_EQ(NewestFutureArchive(Folder({{"261217_120000.zip", 1}, {"261217_140000.zip", 1}}), now), "");
    EXPECT_EQ(NewestFutureArchive(Folder({{"261217_140001.zip", 1}, {"261217_100000.zip", 1}}), now),
              "261217_140001.zip");
    EXPECT_EQ(NewestFutureArchive(Folder({{"300101_120000.zip", 1}, {"301231_120000.ZIP", 1}, {"zz.zip", 1}}), now),
              "301231_120000.ZIP");
    // Across midnight the margin still counts in hours.
    EXPECT_EQ(NewestFutureArchive(Folder({{"261218_003000.zip", 1}}), At(2026, 12, 17, 23, 0)), "");
    EXPECT_EQ(NewestFutureArchive(Folder({{"261218_013001.zip", 1}}), At(2026, 12, 17, 23, 0)), "261218_013001.zip");
}

// ---- Wording --------------------------------------------------------------------------

TEST(BackupState, SizesInKilobytesMegabytesAndGigabytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {22, "1 kB"},  // an archive without an entry
        {1024, "1 kB"},
        {1025, "2 kB"},
        {104857, "103 kB"},  // just below a tenth of a megabyte
        {104858, "0,1 MB"},
        {12897484, "12,3 MB"},
        {1048576 * 999ull + 943718, "999,9 MB"},
        {1048576 * 999ull + 996148, "1,0 GB"},  // would round to 1000,0 MB
        {4831838208ull, "4,5 GB"},
        {1099511627776ull, "1024,0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(BackupSizeText(c.bytes), c.text) << c.bytes;
}

TEST(BackupState, MenuLineSaysWhenAndHowLargeTheLastGoodBackupIs) {
    const LocalDateTime now = At(2026, 12, 17, 12, 0);
    const struct {
        BackupRecord record;
        std::string text;
    } cases[] = {
        {Good(At(2026, 12, 17, 6, 0, 5), 12897484, "261217_060005.zip"), kLast + "17.12. 06:00, 12,3 MB"},
        {Good(At(2026, 2, 1, 9, 5), 2048, "260201_090500.zip"), kLast + "1.2. 09:05, 2 kB"},
        {Good(At(2025, 12, 17, 6, 0), 12897484, "251217_060000.zip"), kLast + "17.12.2025 06:00, 12,3 MB"},
        {Good(At(2026, 12, 17, 6, 0), 0, "261217_060000.zip"), kLast + "17.12. 06:00"},  // size not known
        {NoneSince(At(2026, 12, 1, 0, 0)), kLast + kTxtBackupLastNone},
        {BackupRecord{}, kLast + kTxtBackupLastNone},
    };
    for (const auto& c : cases) EXPECT_EQ(LastBackupText(c.record, now), c.text) << FormatBackupRecord(c.record);
    EXPECT_EQ(kLast + kTxtBackupLastNone, "Posledn\xED z\xE1loha: \x9E\xE1" "dn\xE1");
}

TEST(BackupState, MenuShowsTheNextTryAfterAFailedAutomaticRunUntilAGoodOne) {
    BackupWatch watch;
    const LocalDateTime six = At(2026, 12, 17, 6, 0);
    watch.RunEnded(Done("261217_060000.zip", 12897484), six);
    watch.AutomaticStepEnded(GoodStep("261217_060000.zip", 12897484), six);
    EXPECT_EQ(watch.MenuLines(true, six), std::vector<std::string>{kLast + "17.12. 06:00, 12,3 MB"});

    const LocalDateTime noon = At(2026, 12, 17, 12, 0, 10);
    watch.AutomaticStepEnded(FailedStep(120000), noon);
    const std::vector<std::string> failed{kLast + "17.12. 06:00, 12,3 MB", std::string(kTxtBackupNextTry) + "12:02"};
    EXPECT_EQ(watch.MenuLines(true, At(2026, 12, 17, 12, 1)), failed);
    // Automatic backups switched off: no try is coming.
    EXPECT_EQ(watch.MenuLines(false, At(2026, 12, 17, 12, 1)).size(), 1u);

    // A manual run that fails changes nothing; a good one of any kind ends it.
    BackupReport manualFailure;
    manualFailure.status = BackupStatus::Failed;
    watch.RunEnded(manualFailure, At(2026, 12, 17, 12, 1));
    EXPECT_EQ(watch.MenuLines(true, At(2026, 12, 17, 12, 1)), failed);
    watch.RunEnded(Done("261217_120200.zip", 104858), At(2026, 12, 17, 12, 2));
    EXPECT_EQ(watch.MenuLines(true, At(2026, 12, 17, 12, 3)), std::vector<std::string>{kLast + "17.12. 12:02, 0,1 MB"});
}

// The morning after a failed night: the newest automatic run whose retries
// are spent, with its reason, until a good backup follows it.
TEST(BackupState, MenuTellsTheNewestFailedRunOnceItsRetriesAreSpent) {
    const std::string last = kLast + "16.12. 21:00, 12,3 MB";
    const std::string failedLine = std::string(kTxtBackupFailedAt) + "03:20" + kTxtBackupFailedAtTail;
    const std::string nextTry = std::string(kTxtBackupNextTry) + "09:20";
    const std::string longReason = "Socket Error # 10060 Connection timed out. " + std::string(200, 'x');
    // A good run on the evening before, then a night whose first run at
    // 03:00 fails and is retried until 03:20; the menu is read at 08:00.
    const auto night = [](BackupWatch& watch, const std::string& reason) {
        watch.RunEnded(Done("261216_210000.zip", 12897484), At(2026, 12, 16, 21, 0));
        watch.AutomaticStepEnded(FailedStep(300000, true, reason), At(2026, 12, 17, 3, 0));
        watch.AutomaticStepEnded(FailedStep(300000, true, reason), At(2026, 12, 17, 3, 5));
        watch.AutomaticStepEnded(FailedStep(21600000, false, reason), At(2026, 12, 17, 3, 20));
    };
    const struct {
        const char* what;
        std::function<void(BackupWatch&)> events;
        bool automaticOn;
        std::vector<std::string> lines;
    } cases[] = {
        {"no failure",
         [](BackupWatch& w) { w.RunEnded(Done("261216_210000.zip", 12897484), At(2026, 12, 16, 21, 0)); }, true,
         {last}},
        {"a failure still being retried is not told yet",
         [](BackupWatch& w) {
             w.RunEnded(Done("261216_210000.zip", 12897484), At(2026, 12, 16, 21, 0));
             w.AutomaticStepEnded(FailedStep(300000), At(2026, 12, 17, 7, 58));
         },
         true, {last, std::string(kTxtBackupNextTry) + "08:03"}},
        {"a failure after the last good backup, retries spent",
         [&](BackupWatch& w) { night(w, "Read timed out."); }, true,
         {last, failedLine + "Read timed out.", nextTry}},
        {"automatic backups switched off since: the failure stays, no try comes",
         [&](BackupWatch& w) { night(w, "Read timed out."); }, false, {last, failedLine + "Read timed out."}},
        {"the reason's line breaks become spaces",
         [&](BackupWatch& w) { night(w, "Connection closed gracefully.\r\n\r\nHTTP/1.1 500"); }, true,
         {last, failedLine + "Connection closed gracefully. HTTP/1.1 500", nextTry}},
        {"a long reason is cut to the line's capacity with the ellipsis",
         [&](BackupWatch& w) { night(w, longReason); }, true,
         {last, (failedLine + longReason).substr(0, kFailedRunLineCapacity - 1) + "\x85", nextTry}},
        {"a retry that fails again keeps the night's failure until its own retries are spent",
         [&](BackupWatch& w) {
             night(w, "Read timed out.");
             w.AutomaticStepEnded(FailedStep(300000, true, "Other."), At(2026, 12, 17, 9, 20));
         },
         true, {last, failedLine + "Read timed out.", std::string(kTxtBackupNextTry) + "09:25"}},
        {"a failed manual run is not an automatic one's failure",
         [&](BackupWatch& w) {
             night(w, "Read timed out.");
             BackupReport manual;
             manual.status = BackupStatus::Failed;
             manual.message = "Manual.";
             w.RunEnded(manual, At(2026, 12, 17, 7, 0));
         },
         true, {last, failedLine + "Read timed out.", nextTry}},
        {"a good manual run after the failure clears it",
         [&](BackupWatch& w) {
             night(w, "Read timed out.");
             w.RunEnded(Done("261217_070000.zip", 104858), At(2026, 12, 17, 7, 0));
         },
         true, {kLast + "17.12. 07:00, 0,1 MB"}},
        {"a good automatic run after the failure clears it",
         [&](BackupWatch& w) {
             night(w, "Read timed out.");
             w.RunEnded(Done("261217_072000.zip", 104858), At(2026, 12, 17, 7, 20));
             w.AutomaticStepEnded(GoodStep("261217_072000.zip", 104858), At(2026, 12, 17, 7, 20));
         },
         true, {kLast + "17.12. 07:20, 0,1 MB"}},
        {"a good archive the folder shows from after the failure ends it",
         [&](BackupWatch& w) {
             night(w, "Read timed out.");
             w.Look(Folder({{"261216_210000.zip", 12897484}, {"261217_060000.zip", 2048}}), At(2026, 12, 17, 7, 0));
         },
         true, {kLast + "17.12. 06:00, 2 kB", nextTry}},
        {"a failure of an earlier day names its day",
         [&](BackupWatch& w) {
             w.RunEnded(Done("261216_210000.zip", 12897484), At(2026, 12, 16, 21, 0));
             w.AutomaticStepEnded(FailedStep(21600000, false), At(2026, 12, 16, 23, 30));
         },
         false, {last, std::string(kTxtBackupFailedAt) + "16.12. 23:30" + kTxtBackupFailedAtTail + "Read timed out."}},
    };
    for (const auto& c : cases) {
        BackupWatch watch;
        c.events(watch);
        const std::vector<std::string> lines = watch.MenuLines(c.automaticOn, At(2026, 12, 17, 8, 0));
        EXPECT_EQ(lines, c.lines) << c.what;
        for (const std::string& line : lines) EXPECT_LE(line.size(), kFailedRunLineCapacity) << c.what;

        // A restart reads the same failure back from its stored form.
        const FailedRunRecord stored = ParseFailedRun(FormatFailedRun(watch.Failed()));
        EXPECT_EQ(stored, watch.Failed()) << c.what;
        BackupWatch restarted(watch.Record(), watch.Days(), stored);
        EXPECT_EQ(restarted.MenuLines(false, At(2026, 12, 17, 8, 0)), watch.MenuLines(false, At(2026, 12, 17, 8, 0)))
            << c.what;
    }
    EXPECT_EQ(failedLine + "Read timed out.", "Posledn\xED pokus 03:20 selhal: Read timed out.");
}

TEST(BackupState, AStoredFailedRunThatDoesNotReadSoIsNone) {
    EXPECT_EQ(FormatFailedRun(FailedRunRecord{}), "");
    EXPECT_EQ(FormatFailedRun(FailedRunAt(At(2026, 12, 17, 3, 20, 5), "Read timed out.")),
              "2026-12-17 03:20:05 Read timed out.");
    for (const char* text : {"", "-", "2026-12-17 03:20:05", "2026-13-17 03:20:05 x", "17.12.2026 03:20 x",
                             "2026-12-17 03:20:05x"})
        EXPECT_FALSE(ParseFailedRun(text).Known()) << text;
    const FailedRunRecord read = ParseFailedRun("2026-12-17 03:20:05 ");
    EXPECT_TRUE(read.Known());
    EXPECT_EQ(read.reason, "");
}

// ---- The warnings ----------------------------------------------------------------------

// One hand-over at `now` on the calendar day of `now`.
std::optional<BackupNotice> HandOver(BackupWatch& watch, const LocalDateTime& now, bool automaticOn = true,
                                     bool mayShow = true) {
    return watch.DueNotice(automaticOn, mayShow, now, Stamp(now).substr(0, 10));
}

TEST(BackupState, NoGoodBackupFor24HoursIsToldOnceADay) {
    BackupWatch watch;
    watch.RunEnded(Done("261215_060000.zip", 12897484), At(2026, 12, 15, 6, 0));
    watch.AutomaticStepEnded(GoodStep("261215_060000.zip", 12897484), At(2026, 12, 15, 6, 0));
    struct Step {
        LocalDateTime now;
        bool told;
    } const steps[] = {
        {At(2026, 12, 15, 18, 0), false},
        {At(2026, 12, 16, 5, 59, 59), false},  // 24 hours less a second
        {At(2026, 12, 16, 6, 0), true},
        {At(2026, 12, 16, 7, 0), false},  // told today already
        {At(2026, 12, 16, 23, 59), false},
        {At(2026, 12, 17, 0, 0), true},  // a new day
        {At(2026, 12, 17, 8, 0), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(Stamp(step.now));
        const auto notice = HandOver(watch, step.now);
        ASSERT_EQ(notice.has_value(), step.told);
        if (!notice) continue;
        EXPECT_EQ(notice->title, kTxtBackupOverdueTitle);
        EXPECT_EQ(notice->text, kLast + "15.12. 06:00, 12,3 MB");
        EXPECT_EQ(notice->logLine,
                  "Automatic backup: no good backup for 24 hours; the last is 261215_060000.zip of "
                  "2026-12-15 06:00:00");
    }
    EXPECT_EQ(watch.Days().overdue, "2026-12-17");

    // A good run ends it; a day and a half later it comes again.
    watch.RunEnded(Done("261217_090000.zip", 1), At(2026, 12, 17, 9, 0));
    EXPECT_FALSE(HandOver(watch, At(2026, 12, 18, 8, 59)));
    EXPECT_TRUE(HandOver(watch, At(2026, 12, 18, 9, 0)));
}

TEST(BackupState, TheOverdueWarningNeedsAutomaticBackupsAndWaitsForTheFailuresOwnBalloon) {
    BackupWatch watch(Good(At(2026, 12, 15, 6, 0), 1, "261215_060000.zip"), BackupNoticeDays{});
    const LocalDateTime later = At(2026, 12, 17, 12, 0, 5);
    EXPECT_FALSE(HandOver(watch, later, false));  // automatic backups off

    // The hand-over right after a failed run keeps that run's balloon up.
    watch.AutomaticStepEnded(FailedStep(600000), At(2026, 12, 17, 12, 0));
    EXPECT_FALSE(HandOver(watch, later));
    // Another balloon just shown: it waits without being used up.
    EXPECT_FALSE(HandOver(watch, At(2026, 12, 17, 12, 1), true, false));
    const auto notice = HandOver(watch, At(2026, 12, 17, 12, 2));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, kLast + "15.12. 06:00, 1 kB\r\n" + kTxtBackupNextTry + "12:10");
}

TEST(BackupState, NeverABackupCountsFromWhenTheProgramFirstLooked) {
    BackupWatch watch;
    watch.Look(Folder({}), At(2026, 12, 10, 8, 0));
    EXPECT_EQ(FormatBackupRecord(watch.Record()), "- 2026-12-10 08:00:00");
    // A restart reads the same record, and the folder is still empty.
    BackupWatch restarted(ParseBackupRecord(FormatBackupRecord(watch.Record())), watch.Days());
    restarted.Look(Folder({}), At(2026, 12, 11, 7, 0));
    EXPECT_FALSE(HandOver(restarted, At(2026, 12, 11, 7, 59)));
    const auto notice = HandOver(restarted, At(2026, 12, 11, 8, 0));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, kLast + kTxtBackupLastNone);
    EXPECT_EQ(notice->logLine, "Automatic backup: no good backup for 24 hours; none since 2026-12-10 08:00:00");
}

TEST(BackupState, ARestartOnTheDayAlreadyToldStaysQuiet) {
    BackupWatch watch(Good(At(2026, 12, 15, 6, 0), 1, "261215_060000.zip"), BackupNoticeDays{});
    ASSERT_TRUE(HandOver(watch, At(2026, 12, 17, 8, 0)));
    BackupWatch restarted(watch.Record(), ParseBackupNoticeDays(FormatBackupNoticeDays(watch.Days())));
    EXPECT_FALSE(HandOver(restarted, At(2026, 12, 17, 9, 0)));
    EXPECT_TRUE(HandOver(restarted, At(2026, 12, 18, 9, 0)));
}

// The office's case: 30 archives named in 2030, then two runs on the right
// clock. Both runs count as the last good backup in turn, and the folder's
// future archives are told once a day, after the overdue warning when both
// are due.
TEST(BackupState, ArchivesOfTheFutureAreToldOnceADayAndNeverCountAsBackups) {
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 1; i <= 30; ++i) files.push_back({"3001" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                                                       "_120000.zip", 1000});
    BackupWatch watch;
    const LocalDateTime start = At(2026, 12, 17, 6, 0);
    watch.Look(Folder(files), start);
    EXPECT_EQ(watch.FutureArchive(), "300130_120000.zip");
    EXPECT_EQ(watch.MenuLines(true, start), std::vector<std::string>{kLast + kTxtBackupLastNone});

    for (const char* run : {"261217_060001.zip", "261217_120000.zip"}) {
        const LocalDateTime when = *ArchiveNameTime(run);
        watch.RunEnded(Done(run, 2 * 1048576), when);
        files.push_back({run, 2 * 1048576});
        watch.Look(Folder(files), when);
        watch.AutomaticStepEnded(GoodStep(run, 2 * 1048576), when);
    }
    EXPECT_EQ(watch.MenuLines(true, At(2026, 12, 17, 12, 1)),
              std::vector<std::string>{kLast + "17.12. 12:00, 2,0 MB"});
    const auto notice = HandOver(watch, At(2026, 12, 17, 12, 1));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, kTxtBackupFutureTitle);
    EXPECT_NE(notice->text.find("(nejnov\xECj\x9A\xED 300130_120000.zip)"), std::string::npos) << notice->text;
    EXPECT_EQ(notice->logLine,
              "Backup folder holds archives dated in the future, the newest 300130_120000.zip: they are neither "
              "counted nor pruned");
    EXPECT_FALSE(HandOver(watch, At(2026, 12, 17, 18, 0)));

    // Two days without a good run: the overdue warning first, then this one.
    EXPECT_EQ(HandOver(watch, At(2026, 12, 19, 8, 0))->title, kTxtBackupOverdueTitle);
    EXPECT_EQ(HandOver(watch, At(2026, 12, 19, 8, 1))->title, kTxtBackupFutureTitle);
    EXPECT_FALSE(HandOver(watch, At(2026, 12, 19, 8, 2)));

    // Once they are moved away nothing more is said.
    watch.Look(Folder({{"261217_120000.zip", 2 * 1048576}}), At(2026, 12, 19, 9, 0));
    EXPECT_EQ(watch.FutureArchive(), "");
    EXPECT_FALSE(HandOver(watch, At(2026, 12, 20, 9, 0), false));
}

}  // namespace
}  // namespace vellamont
