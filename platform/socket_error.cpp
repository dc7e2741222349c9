// The failure of the sockets: its kind, number and the system's description,
// and a plain technical line for what().
#include "platform/socket.h"

namespace vellamont {

namespace {

std::string TechnicalLine(SocketFailure kind, int code, const std::string& systemDescription) {
    switch (kind) {
    case SocketFailure::WindowsNumber: break;
    case SocketFailure::SystemNumber:
        return "system socket error " + std::to_string(code) + " (" + systemDescription + ")";
    case SocketFailure::ReadTimedOut: return "socket error " + std::to_string(code) + " (read timed out)";
    }
    return "socket error " + std::to_string(code);
}

}  // namespace

SocketError::SocketError(SocketFailure kind, int code, const std::string& systemDescription)
    : OperationError(TechnicalLine(kind, code, systemDescription)), kind_(kind), code_(code),
      systemDescription_(systemDescription) {}

}  // namespace vellamont
