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
// With another exchange running it returns -2 at once, sending nothing and
// leaving LastError as it was. A failure of the exchange stores its message
// as LastError and gives -2; a failure of any other kind passes on after the
// guard is released.
int32_t QueryService();

// A consistent copy of LastResult, LastError, NearText and NextText.
PollOutcome GetPollOutcome();

// Stores a failure's message as LastError (the backup run's failures).
void StoreLastError(const std::string& message);

}  // namespace vellamont
