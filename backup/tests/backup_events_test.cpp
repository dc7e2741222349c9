// Which backup outcome becomes which Application log event, and the message
// table that gives each id its description.
#include "backup/backup_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "resources/texts.h"

namespace vellamont {
namespace {

BackupReport Report(BackupStatus status, const std::string& message = std::string(),
                    ArchiveDamage readBack = ArchiveDamage::None) {
    BackupReport report;
    report.status = status;
    report.message = message;
    report.readBack = readBack;
    return report;
}

TEST(BackupRunEvent, EachOutcomeItsIdTypeAndTheLogText) {
    const std::string text = "Backup (automatic) ... ";
    struct Case {
        const char* what;
        BackupReport report;
        bool event;
        EventLogType type;
        uint32_t id;
    };
    const Case cases[] = {
        {"a good run", Report(BackupStatus::Done), true, EventLogType::Information, kEventBackupDone},
        {"a good run whose read-back was cancelled", Report(BackupStatus::Done, "", ArchiveDamage::Cancelled), true,
         EventLogType::Information, kEventBackupDone},
        {"the second's archive was there", Report(BackupStatus::AlreadyThere), true, EventLogType::Information,
         kEventBackupDone},
        {"a failed run", Report(BackupStatus::Failed, "Read timed out."), true, EventLogType::Error,
         kEventBackupFailed},
        {"a new archive read back damaged", Report(BackupStatus::Failed, "Zapsan\xE1", ArchiveDamage::BadCrc), true,
         EventLogType::Error, kEventArchiveDamaged},
        {"a new archive the system would not read back",
         Report(BackupStatus::Failed, "Zapsan\xE1", ArchiveDamage::Unreadable), true, EventLogType::Error,
         kEventArchiveDamaged},
        {"cancelled by the operator", Report(BackupStatus::Failed, kTxtBackupCancelled), false,
         EventLogType::Information, 0},
        {"another exchange held the service", Report(BackupStatus::NotTaken), false, EventLogType::Information, 0},
        {"nothing was due", Report(BackupStatus::NotDue), false, EventLogType::Information, 0},
    };
    for (const Case& c : cases) {
        const auto event = BackupRunEvent(c.report, text);
        ASSERT_EQ(event.has_value(), c.event) << c.what;
        if (!event) continue;
        EXPECT_EQ(*event, (ProgramEvent{c.type, c.id, text})) << c.what;
    }
    EXPECT_EQ(BackupOverdueEvent("no good backup"),
              (ProgramEvent{EventLogType::Warning, kEventBackupOverdue, "no good backup"}));
}

// Event Viewer finds an event's description by its id in the program's
// message table: every id the program reports must be there, as "%1".
TEST(BackupRunEvent, TheMessageTableHoldsEveryIdAsItsInsertionString) {
    const char* source = std::getenv("VELLAMONT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/resources/vellamont_events.mc");
    ASSERT_TRUE(file) << "resources/vellamont_events.mc";
    std::stringstream text;
    text << file.rdbuf();
    const std::string mc = text.str();
    const std::regex entry(R"(MessageId=(\d+)\s*\nSymbolicName=\w+\s*\nLanguage=English\s*\n%1%0\s*\n\.)");
    std::set<uint32_t> ids;
    for (auto it = std::sregex_iterator(mc.begin(), mc.end(), entry); it != std::sregex_iterator(); ++it)
        ids.insert(static_cast<uint32_t>(std::stoul((*it)[1])));
    EXPECT_EQ(ids, (std::set<uint32_t>{kEventBackupDone, kEventBackupFailed, kEventArchiveDamaged,
                                       kEventBackupOverdue}));
}

}  // namespace
}  // namespace vellamont
