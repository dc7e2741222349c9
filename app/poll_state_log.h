// Which polls go to the operator's log: the first poll's state and every
// change between good and failing polls, never the polls in between.
#pragma once

#include <optional>
#include <string>

#include "service/exchange_outcome.h"

namespace vellamont {

// Kept by the main thread; fed with every poll's outcome.
class PollStateLog {
public:
    // The line to log after this poll, if its state is new. A failed
    // exchange's line carries LastError, which tells the failure's cause and
    // never a secret; a reply without a day count gives its result.
    std::optional<std::string> AfterPoll(const PollOutcome& outcome);

private:
    enum class State { Unknown, Good, Failing } state_ = State::Unknown;
};

}  // namespace vellamont
