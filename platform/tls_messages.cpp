// The messages of secure-channel failures, from the program's Czech texts.
#include "platform/tls.h"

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
    case TlsFailure::Handshake: pattern = kTxtTlsHandshake; break;
    case TlsFailure::Protocol: pattern = kTxtTlsProtocol; break;
    case TlsFailure::Cut: pattern = kTxtTlsCut; break;
    }
    // The host first, then the reason.
    return FillMessage(pattern, host, detail);
}

TlsError::TlsError(TlsFailure kind, const std::string& host, const std::string& detail)
    : PlatformError(TlsFailureMessage(kind, host, detail)), kind_(kind) {}

}  // namespace vellamont
