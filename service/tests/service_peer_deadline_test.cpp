// The poll's real overall deadline against a server trickling a byte every
// 10 s (about two minutes; a ctest entry of its own).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "service/service_query.h"
#include "service/tests/service_peer.h"

namespace vellamont {
namespace {

using namespace peer_test;

class SlowServicePeer : public ServicePeer {};

// One byte every 10 s: never 60 s of silence, so only the poll's overall
// deadline of 120 s ends the exchange and frees the guard.
TEST_F(SlowServicePeer, PollOfAServerSendingAByteEvery10sIsCutAt120s) {
    SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs, kDefaultPollDeadlineMs);
    PutAccess(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/trickle"), "t", "h", false));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QueryService(access_), kExchangeFailed);
    const double seconds = SecondsSince(start);
    std::cout << "poll of a server sending a byte every 10 s ended after " << seconds << " s" << std::endl;
    EXPECT_EQ(GetPollOutcome().LastError, "The reply took too long.");
    // Not cut by anything sooner (the silence limit) nor much later.
    EXPECT_GE(seconds, 119.0);
    EXPECT_LT(seconds, 180.0);
    PutAccess(Account(Url("VELLAMONT_TEST_SCRIPTED_PORT", "/continue"), "t", "h", false));
    EXPECT_EQ(QueryService(access_), 5);
}

}  // namespace
}  // namespace vellamont
