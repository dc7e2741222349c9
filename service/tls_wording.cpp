// The Czech messages of secure-channel failures.
#include "service/tls_wording.h"

#include "common/message_fill.h"
#include "resources/texts.h"

namespace vellamont {

std::string TlsFailureMessage(TlsFailure kind, const std::string& host, const std::string& detail) {
    const char* pattern = kTxtTlsHandshake;
    switch (kind) {
    case TlsFailure::Untrusted: pattern = kTxtTlsUntrusted; break;
    case TlsFailure::WrongName: pattern = kTxtTlsWrongName; break;
    case TlsFailure::Expired: pattern = kTxtTlsExpired; break;
    case TlsFailure::NotYetValid: pattern = kTxtTlsNotYetValid; break;
    case TlsFailure::WrongUsage: pattern = kTxtTlsWrongUsage; break;
    case TlsFailure::Revoked: pattern = kTxtTlsRevoked; break;
    case TlsFailure::Handshake: pattern = kTxtTlsHandshake; break;
    case TlsFailure::Protocol: pattern = kTxtTlsProtocol; break;
    case TlsFailure::Cut: pattern = kTxtTlsCut; break;
    }
    // The host first, then the reason.
    return FillMessage(pattern, host, detail);
}

std::string TlsErrorMessage(const TlsError& failure) {
    std::string detail = failure.Detail();
    switch (failure.Reason()) {
    case TlsReason::Code: break;
    case TlsReason::NotTls: detail = kTxtTlsNotTls; break;
    case TlsReason::NoCommonVersion: detail = kTxtTlsNoCommonVersion; break;
    case TlsReason::ClosedEarly: detail = kTxtTlsClosedEarly; break;
    }
    return TlsFailureMessage(failure.Kind(), failure.Host(), detail);
}

}  // namespace vellamont
