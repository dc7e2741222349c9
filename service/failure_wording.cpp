// The messages of the exchange's socket and content-coding failures.
#include "service/failure_wording.h"

#include "common/message_fill.h"
#include "resources/texts.h"

namespace vellamont {

namespace {

std::string NumberedMessage(int code, const std::string& description) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + description;
}

}  // namespace

const char* SocketErrorDescription(int code) {
    switch (code) {
    case 10004: return "Interrupted system call.";
    case 10009: return "Bad file number.";
    case 10013: return "Access denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Operation would block.";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on non-socket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported on socket.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Net dropped connection or reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send or receive after socket is closed.";
    case 10059: return "Too many references, cannot splice.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10062: return "Too many levels of symbolic links.";
    case 10063: return "File name too long.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 10091: return "Network subsystem is unavailable.";
    case 10092: return "Winsock version out of range.";
    case 10093: return "Winsock not initialized.";
    case 11001: return "Host not found.";
    case 11002: return "Non-authoritative host not found.";
    case 11003: return "Non-recoverable error.";
    case 11004: return "Valid name, no data record of requested type.";
    default: return "Unknown socket error.";
    }
}

std::string SocketErrorMessage(const SocketError& failure) {
    switch (failure.Kind()) {
    case SocketFailure::WindowsNumber: break;
    case SocketFailure::SystemNumber: return NumberedMessage(failure.Code(), failure.SystemDescription());
    case SocketFailure::ReadTimedOut: return kReadTimedOut;
    }
    return NumberedMessage(failure.Code(), SocketErrorDescription(failure.Code()));
}

std::string ContentCodingMessage(const ContentCodingError& failure) {
    switch (failure.CodingKind()) {
    case ContentCodingError::Kind::Unsupported: return FillMessage(kTxtCodingUnsupported, failure.Coding());
    case ContentCodingError::Kind::Damaged: break;
    }
    return FillMessage(kTxtCodingDamaged, failure.Coding(), failure.Detail());
}

}  // namespace vellamont
