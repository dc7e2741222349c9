// The words of secure-channel failures: each kind with its host, and the
// reasons the platform reports by name in the program's words.
#include <gtest/gtest.h>

#include <string>

#include "resources/texts.h"
#include "service/tls_wording.h"

namespace vellamont {
namespace {

std::string Filled(const char* pattern, const std::string& host, const std::string& detail = "") {
    std::string text = pattern;
    const size_t first = text.find("%s");
    text.replace(first, 2, host);
    const size_t second = text.find("%s", first + host.size());
    if (second != std::string::npos) text.replace(second, 2, detail);
    return text;
}

TEST(TlsWording, EveryFailureSaysItsKindHostAndReason) {
    const std::string host = "upominky.firma.cz";
    struct Case {
        TlsError failure;
        std::string message;
    };
    const Case cases[] = {
        {TlsError(TlsFailure::Untrusted, host), Filled(kTxtTlsUntrusted, host)},
        {TlsError(TlsFailure::WrongName, host), Filled(kTxtTlsWrongName, host)},
        {TlsError(TlsFailure::Expired, host), Filled(kTxtTlsExpired, host)},
        {TlsError(TlsFailure::NotYetValid, host), Filled(kTxtTlsNotYetValid, host)},
        {TlsError(TlsFailure::WrongUsage, host), Filled(kTxtTlsWrongUsage, host)},
        {TlsError(TlsFailure::Revoked, host), Filled(kTxtTlsRevoked, host)},
        {TlsError(TlsFailure::Cut, host), Filled(kTxtTlsCut, host)},
        {TlsError(TlsFailure::Handshake, host, "0x80090326"), Filled(kTxtTlsHandshake, host, "0x80090326")},
        {TlsError(TlsFailure::Protocol, host, "record"), Filled(kTxtTlsProtocol, host, "record")},
        {TlsError(TlsFailure::Handshake, host, TlsReason::NotTls), Filled(kTxtTlsHandshake, host, kTxtTlsNotTls)},
        {TlsError(TlsFailure::Handshake, host, TlsReason::NoCommonVersion),
         Filled(kTxtTlsHandshake, host, kTxtTlsNoCommonVersion)},
        {TlsError(TlsFailure::Handshake, host, TlsReason::ClosedEarly),
         Filled(kTxtTlsHandshake, host, kTxtTlsClosedEarly)},
    };
    for (const Case& c : cases) EXPECT_EQ(TlsErrorMessage(c.failure), c.message) << c.failure.what();
}

TEST(TlsWording, AHostOrDetailHoldingPercentSIsNotFilledAgain) {
    EXPECT_EQ(TlsFailureMessage(TlsFailure::Handshake, "a%sb", "c%sd"),
              "Zabezpe\xE8" "en\xE9 spojen\xED se serverem a%sb se nezda\xF8ilo (c%sd).");
}

}  // namespace
}  // namespace vellamont
