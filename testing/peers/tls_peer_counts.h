// The request bytes each scenario of the test TLS server (tls_peers.py) has
// received, as its control port reports them: "untrusted 0\nwrongname 0\n...".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/socket.h"

namespace vellamont {
namespace test_support {

inline std::string TlsPeerReceivedCounts() {
    const char* port = std::getenv("VELLAMONT_TEST_TLS_CONTROL_PORT");
    TcpConnection control;
    control.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(port ? port : "0")), 5000);
    std::string text;
    char buffer[512];
    for (size_t got; (got = control.Receive(buffer, sizeof buffer, 5000)) > 0;) text.append(buffer, got);
    return text;
}

}  // namespace test_support
}  // namespace vellamont
