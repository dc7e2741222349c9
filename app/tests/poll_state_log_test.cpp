// The operator's log lines of a run of polls: states and their changes only.
#include "app/poll_state_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellamont {
namespace {

PollOutcome Outcome(int32_t result, const std::string& error = std::string()) {
    PollOutcome outcome;
    outcome.LastResult = result;
    outcome.LastError = error;
    return outcome;
}

TEST(PollStateLog, LogsTheFirstStateAndEachChangeOnly) {
    const struct {
        const char* what;
        std::vector<PollOutcome> polls;
        std::vector<std::string> lines;  // "" where the poll logs nothing
    } cases[] = {
        {"good polls log once", {Outcome(3), Outcome(2), Outcome(kNoReminder)}, {"Polls good", "", ""}},
        {"a failing first poll logs its cause",
         {Outcome(kExchangeFailed, "Connection refused"), Outcome(kExchangeFailed, "Timed out")},
         {"Polls failing: Connection refused", ""}},
        {"good, failing, good again",
         {Outcome(5), Outcome(kExchangeFailed, "Host not found"), Outcome(5)},
         {"Polls good", "Polls failing: Host not found", "Polls good"}},
        {"a reply without a day count names its result",
         {Outcome(kNoFrame), Outcome(kNoNumber), Outcome(0)},
         {"Polls failing: the reply holds no day count (-3)", "", "Polls good"}},
        {"a failed exchange after a bad reply is no change",
         {Outcome(1), Outcome(kNoNumber), Outcome(kExchangeFailed, "Reset")},
         {"Polls good", "Polls failing: the reply holds no day count (-4)", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PollStateLog log;
        ASSERT_EQ(c.polls.size(), c.lines.size());
        for (size_t i = 0; i < c.polls.size(); ++i) {
            const std::optional<std::string> line = log.AfterPoll(c.polls[i]);
            EXPECT_EQ(line.value_or(""), c.lines[i]) << "poll " << i;
        }
    }
}

}  // namespace
}  // namespace vellamont
