// One poll of the reminder service and the outcome it leaves for the display.
#pragma once

#include <cstdint>
#include <exception>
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

// The messages of failures that are not the platform's kinds.
inline constexpr char kOutOfMemory[] = "Out of memory.";
inline constexpr char kUnexpectedFailure[] = "Unexpected failure.";

// The text a failure of any kind leaves in LastError: a platform failure's or
// any std::exception's own message, "Out of memory." for std::bad_alloc.
std::string FailureMessage(const std::exception_ptr& failure);

// Records a poll that ended with a failure of any kind: LastResult -2 and the
// failure's message as LastError, so the tray shows the red "E" with it.
void StoreFailedPoll(const std::exception_ptr& failure) noexcept;

// The poll as the tray runs it: QueryService, with a failure of any kind
// (std::bad_alloc and the like, which QueryService passes on) turned into
// -2 and its message. Never throws.
int32_t QueryServiceCatchingAll() noexcept;

// A consistent copy of LastResult, LastError, NearText and NextText.
PollOutcome GetPollOutcome();

// Stores a failure's message as LastError (the backup run's failures).
void StoreLastError(const std::string& message);

}  // namespace vellamont
