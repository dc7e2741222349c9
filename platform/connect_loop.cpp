// The connect loop over resolved addresses, shared by the socket layers.
#include "platform/connect_loop.h"

namespace vellamont {

ConnectLoopResult ConnectToFirstAccepting(size_t count, int connectTimeoutMs, int totalTimeoutMs,
                                          const std::function<int64_t()>& elapsedMs,
                                          const ConnectLoopErrors& errors, const ConnectAttempt& attempt) {
    ConnectLoopResult result;
    result.error = errors.refused;
    for (size_t address = 0; address < count; ++address) {
        int timeout = connectTimeoutMs;
        if (totalTimeoutMs >= 0) {
            const int64_t spent = elapsedMs();
            if (spent >= totalTimeoutMs) {
                result.error = errors.timedOut;
                break;
            }
            if (totalTimeoutMs - spent < timeout) timeout = static_cast<int>(totalTimeoutMs - spent);
        }
        if (attempt(address, timeout, result.error)) {
            result.connected = true;
            break;
        }
    }
    return result;
}

}  // namespace vellamont
