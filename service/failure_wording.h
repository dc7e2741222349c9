// The words the user reads for the failures of the exchange's lower layers:
// the sockets report a kind and a number, and the exchange says it in the
// client's English socket messages ("Socket Error # 10061"); the reply's content
// codings report a kind, the coding and a detail, and the program's texts
// say it. The secure channel's words are in service/tls_wording.h.
#pragma once

#include <string>

#include "common/errors.h"
#include "platform/socket.h"
#include "service/http_failures.h"

namespace vellamont {

// The description of a Windows socket error number ("Connection refused.").
const char* SocketErrorDescription(int code);

// The message of a socket failure: "Socket Error # 10061" CR LF
// "Connection refused.", the system's own number and description where it
// has no Windows counterpart, "Read timed out." for a read that waited too
// long.
std::string SocketErrorMessage(const SocketError& failure);

// The message of a read that waited longer than its time-out.
inline constexpr char kReadTimedOut[] = "Read timed out.";

// The message of a reply in a coding we cannot undo ("Server poslal odpověď
// v nepodporovaném kódování br."), or damaged inside it (with zlib's word for
// what went wrong).
std::string ContentCodingMessage(const ContentCodingError& failure);

// A socket failure as the exchange passes it on: what() is the message for
// the tray, Code() the number the sockets reported.
class ConnectionError : public OperationError {
public:
    ConnectionError(int code, const std::string& message) : OperationError(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

}  // namespace vellamont
