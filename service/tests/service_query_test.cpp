// The poll's guarded exchange: busy without a request, a failure kept as its
// message.
#include <gtest/gtest.h>

#include "service/exchange_guard.h"
#include "service/service_query.h"

namespace vellamont {
namespace {

TEST(QueryService, WhileBusyReturnsMinusTwoWithoutTouchingLastError) {
    ServiceAccess s;
    // Nothing listens here; a request would replace LastError with a socket message.
    s.ServiceUrl = "http://127.0.0.1:1";
    StoreLastError("earlier failure");
    {
        BusyHolder held;
        EXPECT_EQ(QueryService(s), kExchangeFailed);
    }
    const PollOutcome o = GetPollOutcome();
    EXPECT_EQ(o.LastResult, kExchangeFailed);
    EXPECT_EQ(o.LastError, "earlier failure");
}

TEST(QueryService, AddressOfAnotherSchemeFailsWithAClearMessage) {
    ServiceAccess s;
    s.ServiceUrl = "ftp://upominky.example.cz";
    EXPECT_EQ(QueryService(s), kExchangeFailed);
    EXPECT_EQ(GetPollOutcome().LastError,
              "Unsupported protocol ftp: the service address must begin with http:// or https://");
    EXPECT_TRUE(TakeBusy());
    ReleaseBusy();
}

}  // namespace
}  // namespace vellamont
