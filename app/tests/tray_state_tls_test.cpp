// The tray after a poll of a server the secure channel refuses: a real poll
// against the TLS server of testing/peers/run_with_peers.sh (a certificate of
// a root nobody trusts, one for another host name, an expired one, a server
// that answers in plain HTTP), then the glyph and tooltip the tray chooses
// from its outcome. ctest runs these through that script (app_peer_tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/tray_state.h"
#include "backup/service_access_from_settings.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "resources/texts.h"
#include "service/http_client.h"
#include "service/service_query.h"
#include "service/tls_wording.h"
#include "settings/settings.h"
#include "testing/peers/tls_peer_counts.h"
#include "testing/test_env.h"

namespace vellamont {
namespace {

using test_support::Env;

class TrayStateTlsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_TLS_CONTROL_PORT").empty())
            GTEST_SKIP() << "TLS peers not running; ctest runs these through testing/peers/run_with_peers.sh";
        // Without the test root, wine finds every certificate of it untrusted
        // before it looks at the name or the dates.
        if (!Env("VELLAMONT_TEST_UNDER_WINE").empty() && Env("VELLAMONT_TEST_WINE_TRUSTS_ROOT").empty())
            GTEST_SKIP() << "wine trusts the test root only in the mount namespace run_with_peers.sh makes as root";
        SetExchangeTimeouts(5000, 8000);
        StoreLastError("");
    }
    void TearDown() override {
        SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs);
        PutSettings(Settings());
        StoreLastError("");
    }
};

TEST_F(TrayStateTlsPeer, RefusedServerShowsTheRedEWithItsOwnMessageNamingTheHost) {
    const struct {
        const char* portVariable;
        TlsFailure kind;
        std::string detail;
    } cases[] = {
        {"VELLAMONT_TEST_TLS_UNTRUSTED_PORT", TlsFailure::Untrusted, ""},
        {"VELLAMONT_TEST_TLS_WRONGNAME_PORT", TlsFailure::WrongName, ""},
        {"VELLAMONT_TEST_TLS_EXPIRED_PORT", TlsFailure::Expired, ""},
        {"VELLAMONT_TEST_TLS_NOTLS_PORT", TlsFailure::Handshake, kTxtTlsNotTls},
    };
    std::set<std::string> tips;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portVariable);
        Settings s;
        s.ServiceUrl = "https://localhost:" + Env(c.portVariable);
        s.UserName = "tester";
        s.Password = "heslo";
        StoreLastError("");
        QueryServiceCatchingAll(AccessFromSettings(s));
        const PollOutcome outcome = GetPollOutcome();
        EXPECT_LT(outcome.LastResult, 0);
        for (bool showTexts : {false, true}) {
            const TrayState state = ChooseTrayState(outcome, showTexts);
            EXPECT_EQ(state.Glyph, kErrorGlyph);
            // Whole, not cut: the host and the reason both show.
            EXPECT_EQ(state.Tip, std::string(kTxtConnectionError) + " (" +
                                     TlsFailureMessage(c.kind, "localhost", c.detail) + ")");
            EXPECT_LE(state.Tip.size(), kTipCapacity);
            EXPECT_NE(state.Tip.find("localhost"), std::string::npos);
            tips.insert(state.Tip);
        }
    }
    EXPECT_EQ(tips.size(), 4u) << "each refusal has a message of its own";
    EXPECT_EQ(test_support::TlsPeerReceivedCounts(), test_support::kRefusedPeersReceivedNothing);
}

}  // namespace
}  // namespace vellamont
