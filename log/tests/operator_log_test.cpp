// The operator's log: its lines, UTF-8 from Windows-1250, the roll-over at
// 1 MiB only by a move that succeeds, lines kept while the log cannot be
// written, and a folder that cannot be written. Two processes writing at
// once, and a viewer holding the log under wine: log_processes.py.
#include "log/operator_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "testing/test_files.h"

namespace vellamont {
namespace {

namespace fs = std::filesystem;

// What each line adds to its text: the stamp with its UTC offset, a space,
// and CR LF.
const size_t kStampAndBreak = LogLineStamp(LocalDateTime{}).size() + 3;

class OperatorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        base_ = fs::temp_directory_path() / ("vm-log-" + std::to_string(seed()));
        fs::create_directories(base_);
        folder_ = (base_ / "Vellamont").string();
        SetLogFolder(folder_);
    }
    void TearDown() override {
        SetLogFolder("");
        std::error_code ignored;
        fs::permissions(base_, fs::perms::owner_all, ignored);
        fs::remove_all(base_, ignored);
    }
    static std::string Read(const fs::path& path) { return test_support::ReadFileBytes(path.string()); }
    std::string Log() const { return Read(fs::path(folder_) / kLogFileName); }
    std::string Previous() const { return Read(fs::path(folder_) / kPreviousLogFileName); }

    fs::path base_;
    std::string folder_;
};

TEST_F(OperatorLogTest, EachEventIsOneStampedUtf8LineInAFolderMadeForIt) {
    LogEvent("Z\xE1loha datab\xE1ze se nezda\xF8ila: \x8E\xE1" "dn\xE1 slu\x9E" "ba\r\nSocket Error");
    LogEvent("second");
    const std::string log = Log();
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)\r\n)");
    std::vector<std::string> texts;
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i) texts.push_back((*i)[1]);
    // The message's own line break would have split the event in two.
    EXPECT_EQ(texts, (std::vector<std::string>{"Záloha databáze se nezdařila: Žádná služba  Socket Error", "second"}));
    EXPECT_EQ(log.size(), 2 * kStampAndBreak + texts[0].size() + texts[1].size());
}

TEST(OperatorLogText, StampIsIsoDateAndTime) {
    LocalDateTime when;
    when.year = 2027;
    when.month = 1;
    when.day = 2;
    when.hour = 3;
    when.minute = 4;
    when.second = 5;
    EXPECT_EQ(LogStamp(when), "2027-01-02 03:04:05");
    // The line's stamp carries the offset, so the hour that repeats when
    // summer time ends reads apart from its first run.
    const struct {
        int offset;
        const char* stamp;
    } zones[] = {{120, "2027-01-02 03:04:05+02:00"}, {60, "2027-01-02 03:04:05+01:00"},
                 {0, "2027-01-02 03:04:05+00:00"},   {-210, "2027-01-02 03:04:05-03:30"},
                 {345, "2027-01-02 03:04:05+05:45"}};
    for (const auto& zone : zones) {
        when.utcOffsetMinutes = zone.offset;
        EXPECT_EQ(LogLineStamp(when), zone.stamp);
    }
}

TEST_F(OperatorLogTest, ALineThatWouldPassOneMebibyteStartsANewLogAndKeepsThePreviousOne) {
    const std::string filler(1000, 'x');
    LogEvent("first");
    while (fs::exists(fs::path(folder_) / kLogFileName) &&
           fs::file_size(fs::path(folder_) / kLogFileName) + 1000 + kStampAndBreak <= kLogLimitBytes)
        LogEvent(filler);
    const uint64_t before = fs::file_size(fs::path(folder_) / kLogFileName);
    ASSERT_LE(before, kLogLimitBytes);
    EXPECT_FALSE(fs::exists(fs::path(folder_) / kPreviousLogFileName));
    LogEvent(filler);  // 1000 bytes and the stamp: past the limit
    EXPECT_EQ(fs::file_size(fs::path(folder_) / kPreviousLogFileName), before);
    EXPECT_NE(Previous().find(" first\r\n"), std::string::npos);
    EXPECT_EQ(Log().size(), 1000 + kStampAndBreak);

    // The next roll-over replaces the previous log; the two together never
    // hold more than twice the limit.
    while (fs::file_size(fs::path(folder_) / kLogFileName) + 1000 + kStampAndBreak <= kLogLimitBytes) LogEvent(filler);
    LogEvent("after the second roll-over");
    EXPECT_EQ(Previous().find(" first\r\n"), std::string::npos);
    EXPECT_LE(fs::file_size(fs::path(folder_) / kPreviousLogFileName), kLogLimitBytes);
    EXPECT_NE(Log().find("after the second roll-over"), std::string::npos);
}

// Fills the log with 1000-byte lines until one more would pass the limit.
void FillToTheLimit(const fs::path& log) {
    const std::string filler(1000, 'x');
    LogEvent("first");
    while (fs::file_size(log) + 1000 + kStampAndBreak <= kLogLimitBytes) LogEvent(filler);
}

TEST_F(OperatorLogTest, ARefusedRollOverKeepsBothLogsAndAppendsUntilTheMoveSucceeds) {
    const fs::path log = fs::path(folder_) / kLogFileName;
    const fs::path previous = fs::path(folder_) / kPreviousLogFileName;
    FillToTheLimit(log);
    const uint64_t before = fs::file_size(log);
    // The old generation's name cannot be replaced: a folder with a file in
    // it (under Windows a viewer holding it without delete sharing does the
    // same; log_processes.py shows that under wine).
    fs::create_directories(previous);
    std::ofstream(previous / "kept") << "x";
    LogEvent(std::string(1000, 'y'));
    LogEvent("still here");
    EXPECT_TRUE(fs::exists(previous / "kept")) << "nothing deleted to make room";
    const std::string live = Log();
    EXPECT_EQ(live.size(), before + 1000 + kStampAndBreak + 10 + kStampAndBreak) << "the live log neither cut nor started again";
    EXPECT_NE(live.find(" first\r\n"), std::string::npos);
    EXPECT_NE(live.find(" still here\r\n"), std::string::npos);

    // Free again: the next line makes the move, and the new log begins with it.
    fs::remove_all(previous);
    LogEvent("after the move");
    EXPECT_NE(Previous().find(" still here\r\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(previous), before + 1000 + kStampAndBreak + 10 + kStampAndBreak);
    const std::string fresh = Log();
    EXPECT_EQ(fresh.find(" first"), std::string::npos);
    EXPECT_NE(fresh.find(" after the move\r\n"), std::string::npos);
    EXPECT_EQ(fresh.size(), 14 + kStampAndBreak);
}

TEST_F(OperatorLogTest, LinesThatFindTheLogUnwritableComeFirstWhenItCanBeWritten) {
    const fs::path log = fs::path(folder_) / kLogFileName;
    fs::create_directories(log);  // something in the log's place for a while
    LogEvent("one");
    LogEvent("two");
    fs::remove(log);
    LogEvent("three");
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)\r\n)");
    const std::string text = Log();
    std::vector<std::string> texts;
    for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) texts.push_back((*i)[1]);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(OperatorLogTest, AFolderThatCannotBeWrittenLosesTheLinesAndNothingElse) {
    struct Case {
        const char* what;
        void (*block)(const fs::path& folder);
    } const cases[] = {
        // A file where the folder should be: nothing can be made there,
        // whoever runs the test.
        {"a file in the folder's place", [](const fs::path& folder) { std::ofstream(folder) << "x"; }},
        // A file where the log should be: it cannot be opened as a file.
        {"a folder in the log's place",
         [](const fs::path& folder) { fs::create_directories(folder / kLogFileName); }},
        // Read-only; the owner of a root-run test still writes, which is fine.
        {"a read-only folder",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = base_ / c.what;
        c.block(folder);
        SetLogFolder(folder.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 50; ++i) EXPECT_NO_THROW(LogEvent("event"));
            });
        for (std::thread& t : threads) t.join();
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
    }
}

TEST_F(OperatorLogTest, TheWindowsThreadDoesNotWaitForAnotherWritersTurnAndNoLineIsLost) {
    LogEvent("before");
    // Another writer's turn on the log, held as long as a stuck process
    // would hold it: a thread that waits for its turn would sit here for
    // the whole turn wait (10 s).
    FileLock::TryError error = FileLock::TryError::None;
    auto turn = FileLock::TryTake(folder_ + kPathDelimiter + kLogLockFileName, error);
    ASSERT_NE(turn, nullptr);
    double spent = 0;
    std::thread window([&spent] {
        LogWithoutWaitingOnThisThread();
        const auto start = std::chrono::steady_clock::now();
        LogEvent("while another has its turn 1");
        LogEvent("while another has its turn 2");
        spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    window.join();
    std::printf("two lines logged from the window's thread during another writer's turn in %.3f s\n", spent);
    EXPECT_LT(spent, 5.0);  // a hang guard: the lines never waited for the turn
    EXPECT_EQ(Log().find("while another"), std::string::npos);
    turn.reset();
    EXPECT_TRUE(FlushLog(std::chrono::seconds(30)));
    LogEvent("after");
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)\r\n)");
    const std::string text = Log();
    std::vector<std::string> texts;
    for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i) texts.push_back((*i)[1]);
    EXPECT_EQ(texts, (std::vector<std::string>{"before", "while another has its turn 1",
                                               "while another has its turn 2", "after"}));
}

TEST_F(OperatorLogTest, NoFolderNoLog) {
    SetLogFolder("");
    LogEvent("nowhere");
    EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace vellamont
