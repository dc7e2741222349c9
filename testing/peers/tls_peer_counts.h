// The request bytes each scenario of the test TLS server (tls_peers.py) has
// received, as its control port reports them: "untrusted 0\nwrongname 0\n...".
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "testing/test_env.h"

namespace vellamont {
namespace test_support {

inline std::string TlsPeerReceivedCounts() {
    const std::string port = Env("VELLAMONT_TEST_TLS_CONTROL_PORT");
    TcpConnection control;
    control.Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(port.empty() ? "0" : port)), 5000);
    std::string text;
    char buffer[512];
    for (size_t got; (got = control.Receive(buffer, sizeof buffer, 5000)) > 0;) text.append(buffer, got);
    return text;
}

// The counts after every refused server was polled: not a byte of a request
// reached any of them (the request goes out only after the server is proved).
inline constexpr char kRefusedPeersReceivedNothing[] =
    "untrusted 0\nwrongname 0\nexpired 0\nnotls 0\ncut 0\nclean 0\n";

}  // namespace test_support
}  // namespace vellamont
