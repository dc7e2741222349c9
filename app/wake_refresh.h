// Fresh state after the computer wakes or the session is unlocked: the tray
// would otherwise show the state from before for up to a whole poll period.
#pragma once

#include <cstdint>
#include <optional>

namespace vellamont {

// Times are the system's 32-bit millisecond tick count; every comparison is a
// difference of two ticks, so the count's wrap after 49.7 days does no harm.
// Kept by the main thread only.
class WakeRefresh {
public:
    // The network comes up a few seconds after a wake.
    static constexpr uint32_t kFirstDelayMs = 5000;
    // A failed poll after the wake is tried again after twice the last delay,
    // the last try at the end of this span from the wake; after that the
    // poll timer takes over.
    static constexpr uint32_t kRetrySpanMs = 120000;

    // The computer woke: the delay to the first poll, or nothing when a
    // wake's polls are under way already (the resume that follows a wake by
    // user input asks for no second poll).
    std::optional<uint32_t> OnResume(uint32_t now);

    // The session was unlocked: like a wake when the last poll started longer
    // than the poll period ago (or none ever did), otherwise nothing.
    std::optional<uint32_t> OnUnlock(uint32_t now, std::optional<uint32_t> lastPollStart, uint32_t periodMs);

    // A poll ended (whichever started it). During a wake's polls a failed
    // one gives the delay to the next try, or nothing when the span is over;
    // a good one ends the wake's polls. Outside them: nothing.
    std::optional<uint32_t> AfterPoll(bool failed, uint32_t now);

    bool Active() const { return active_; }

private:
    bool active_ = false;
    uint32_t since_ = 0;  // tick of the wake
    uint32_t delay_ = 0;  // the last delay given
};

}  // namespace vellamont
