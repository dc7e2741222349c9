// One poll of the reminder service and the outcome it leaves for the display.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// The outcome of the last poll, read whole (under one lock) by the display.
struct PollOutcome {
    int32_t LastResult = 0;   // day count, 9999 for none, or -2 / -3 / -4
    std::string LastError;    // message of the last caught failure
    std::string NearText;     // reminder texts, empty unless unlocked
    std::string NextText;
};

// Runs one guarded poll; stores the result as LastResult and returns it.
int32_t QueryService();

// A consistent copy of LastResult, LastError, NearText and NextText.
PollOutcome GetPollOutcome();

}  // namespace vellamont
