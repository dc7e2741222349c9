// The backup dialog's status line: sizes with a decimal comma, the switch
// from download to archiving, and every outcome in Windows-1250.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backup/backup_status_text.h"
#include "resources/texts.h"

namespace vellamont {
namespace {

constexpr uint64_t kMB = 1024 * 1024;

TEST(BackupStatusText, MegabytesRoundToTenthsWithADecimalComma) {
    struct Case {
        uint64_t bytes;
        const char* shown;
    } const cases[] = {
        {0, "0,0 MB"},
        {kMB / 20 - 1, "0,0 MB"},        // just under half a tenth
        {kMB / 20 + 1, "0,1 MB"},
        {kMB * 124 / 10, "12,4 MB"},
        {kMB * 99 + kMB * 96 / 100, "100,0 MB"},  // 99.96 carries into the units
        {kMB * 22 + kMB / 10, "22,1 MB"},
        {UINT64_MAX, "17592186044416,0 MB"},      // no overflow in the arithmetic
    };
    for (const Case& c : cases) EXPECT_EQ(MegabytesText(c.bytes), c.shown) << c.bytes;
}

TEST(BackupStatusText, DownloadShowsBytesReceivedThenArchivingShowsItsShare) {
    const std::string downloading = kTxtBackupDownloading;
    const std::string saving = kTxtBackupSaving;
    struct Case {
        uint64_t received, unpacked, archived;
        bool downloaded;
        std::string shown;
    } const cases[] = {
        {0, 0, 0, false, downloading + "0,0 MB"},
        {kMB * 124 / 10, 40 * kMB, 30 * kMB, false, downloading + "12,4 MB"},
        {13 * kMB, 100 * kMB, 45 * kMB, true, saving + "45 %"},
        {13 * kMB, 100 * kMB, 100 * kMB - 1, true, saving + "99 %"},  // never 100 % before the end
        {13 * kMB, 100 * kMB, 100 * kMB, true, saving + "100 %"},
        {20, 0, 0, true, saving + "100 %"},  // an empty dump
        {kMB, UINT64_MAX, UINT64_MAX / 2, true, saving + "50 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupProgressText(c.received, c.unpacked, c.archived, c.downloaded), c.shown) << c.shown;
    EXPECT_EQ(downloading, "Stahuji\x85 ");  // the ellipsis is one 1250 character
}

TEST(BackupStatusText, EveryOutcomeInCzech) {
    struct Case {
        BackupReport report;
        std::string shown;
    };
    const auto Report = [](BackupStatus status, const char* name, uint64_t size, const char* message) {
        BackupReport report;
        report.status = status;
        report.archiveName = name;
        report.archiveSize = size;
        report.message = message;
        return report;
    };
    const Case cases[] = {
        {Report(BackupStatus::Done, "261216_143005.zip", kMB * 22 + kMB / 10, ""),
         "Z\xE1loha 261216_143005.zip vytvo\xF8" "ena (22,1 MB)"},
        {Report(BackupStatus::AlreadyThere, "261216_143005.zip", 0, ""), "Z\xE1loha 261216_143005.zip ji\x9E existuje"},
        {Report(BackupStatus::Failed, "", 0, "Z\xE1loha zru\x9A" "ena"), "Z\xE1loha se nezda\xF8ila: Z\xE1loha zru\x9A" "ena"},
        // The socket layer's two-line messages become one line.
        {Report(BackupStatus::Failed, "", 0, "Socket Error # 10061\r\nConnection refused."),
         "Z\xE1loha se nezda\xF8ila: Socket Error # 10061 Connection refused."},
        {Report(BackupStatus::Failed, "", 0, "a\nb"), "Z\xE1loha se nezda\xF8ila: a b"},
        {Report(BackupStatus::NotTaken, "", 0, ""), kTxtBackupBusy},
        {Report(BackupStatus::NotDue, "", 0, ""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupOutcomeText(c.report), c.shown) << c.shown;
}

}  // namespace
}  // namespace vellamont
