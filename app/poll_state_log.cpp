// Which polls go to the operator's log.
#include "app/poll_state_log.h"

namespace vellamont {

std::optional<std::string> PollStateLog::AfterPoll(const PollOutcome& outcome) {
    const State now = outcome.LastResult < 0 ? State::Failing : State::Good;
    if (now == state_) return std::nullopt;
    state_ = now;
    if (now == State::Good) return std::string("Polls good");
    if (outcome.LastResult == kExchangeFailed) return "Polls failing: " + outcome.LastError;
    return "Polls failing: the reply holds no day count (" + std::to_string(outcome.LastResult) + ")";
}

}  // namespace vellamont
