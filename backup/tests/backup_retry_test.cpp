// The failures a retry of an automatic backup may mend: not an empty,
// relative or missing folder, an empty password or a refused account.
#include "backup/backup_retry.h"

#include <gtest/gtest.h>

#include <string>

#include "backup/tests/backup_fixtures.h"

namespace vellamont {
namespace {

using namespace backup_fixtures;
using test_support::ScratchFolder;

TEST(FailureMayPass, OnlyFailuresThatWaitingCanChange) {
    ScratchFolder folder;
    Settings good = OperatorAccount(ClosedUrl(), folder.Path());
    struct Case {
        const char* message;
        bool mayPass;
    } const cases[] = {
        {"Socket Error # 10054\r\nConnection reset by peer.", true},
        {"Connection Closed Gracefully.", true},
        {"HTTP/1.1 500 Internal Server Error", true},
        {"HTTP/1.1 503 Service Unavailable", true},
        {"HTTP/1.1 403 Forbidden", false},  // the service refuses the account
        {"HTTP/1.0 401 Unauthorized", false},
        {"HTTP/1.1 4030 Odd", true},        // not a status line
        {"data error", true},
        {"Stream write error", true},       // a full disk empties
    };
    for (const Case& c : cases) EXPECT_EQ(FailureMayPass(good, c.message), c.mayPass) << c.message;
}

}  // namespace
}  // namespace vellamont
