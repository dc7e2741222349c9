// The connect loop over resolved addresses: which addresses it tries, the
// time-out each gets, and which error it reports when none connects.
#include "platform/connect_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vellamont {
namespace {

constexpr ConnectLoopErrors kErrors{61, 60};

// One scripted attempt: the time it takes, and its error (0: it connects).
struct Step {
    int64_t takesMs;
    int error;
};

struct Case {
    const char* fault;
    std::vector<Step> addresses;
    int connectTimeoutMs;
    int totalTimeoutMs;
    int64_t resolveMs;                // time spent before the loop starts
    bool connected;
    int error;                        // when not connected
    std::vector<int> timeoutsGiven;   // one per attempt made
};

TEST(ConnectLoop, TriesAddressesInOrderWithinBothTimeOuts) {
    const Case cases[] = {
        {"no address reports refused", {}, 1000, -1, 0, false, 61, {}},
        {"the first address that accepts ends the loop", {{5, 0}, {5, 0}}, 1000, -1, 0, true, 0, {1000}},
        {"a refused address moves on to the next", {{5, 10061}, {5, 0}}, 1000, -1, 0, true, 0, {1000, 1000}},
        {"every address refusing reports the last one's error",
         {{5, 10061}, {5, 10065}}, 1000, -1, 0, false, 10065, {1000, 1000}},
        {"without an overall limit each address gets the whole time-out",
         {{900, 10060}, {900, 10060}, {900, 10060}}, 1000, -1, 0, false, 10060, {1000, 1000, 1000}},
        {"the overall limit cuts an attempt's time-out",
         {{700, 10060}, {300, 10060}}, 1000, 1000, 0, false, 10060, {1000, 300}},
        {"resolving counts towards the overall limit", {{400, 10060}}, 1000, 1000, 600, false, 10060, {400}},
        {"a spent overall limit stops before the next address and reports a time-out",
         {{1000, 10061}, {5, 0}}, 1000, 1000, 0, false, 60, {1000}},
        {"a limit spent by resolving tries nothing", {{5, 0}}, 1000, 500, 500, false, 60, {}},
        {"an overall limit longer than the attempts leaves them whole",
         {{100, 10061}, {5, 0}}, 1000, 5000, 0, true, 0, {1000, 1000}},
    };
    for (const Case& c : cases) {
        int64_t clock = c.resolveMs;
        std::vector<int> given;
        const ConnectLoopResult result = ConnectToFirstAccepting(
            c.addresses.size(), c.connectTimeoutMs, c.totalTimeoutMs, [&clock] { return clock; }, kErrors,
            [&](size_t address, int timeoutMs, int& error) {
                EXPECT_EQ(address, given.size()) << c.fault;
                given.push_back(timeoutMs);
                const Step& step = c.addresses[address];
                clock += step.takesMs;
                if (step.error == 0) return true;
                error = step.error;
                return false;
            });
        EXPECT_EQ(result.connected, c.connected) << c.fault;
        if (!c.connected) {
            EXPECT_EQ(result.error, c.error) << c.fault;
        }
        EXPECT_EQ(given, c.timeoutsGiven) << c.fault;
    }
}

TEST(ConnectLoop, AnAttemptThatThrowsEndsTheLoop) {
    int attempts = 0;
    EXPECT_THROW(ConnectToFirstAccepting(
                     3, 1000, -1, [] { return int64_t{0}; }, kErrors,
                     [&](size_t, int, int&) -> bool {
                         ++attempts;
                         throw std::runtime_error("socket set-up failed");
                     }),
                 std::runtime_error);
    EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace vellamont
