// When to poll after a wake or an unlock, and when to try again.
#include "app/wake_refresh.h"

#include <algorithm>

namespace vellamont {

std::optional<uint32_t> WakeRefresh::OnResume(uint32_t now) {
    // A second resume message inside the span belongs to the same wake.
    if (active_ && now - since_ < kRetrySpanMs) return std::nullopt;
    active_ = true;
    since_ = now;
    delay_ = kFirstDelayMs;
    return delay_;
}

std::optional<uint32_t> WakeRefresh::OnUnlock(uint32_t now, std::optional<uint32_t> lastPollStart,
                                              uint32_t periodMs) {
    if (lastPollStart && now - *lastPollStart < periodMs) return std::nullopt;
    return OnResume(now);
}

std::optional<uint32_t> WakeRefresh::AfterPoll(bool failed, uint32_t now) {
    if (!active_) return std::nullopt;
    const uint32_t elapsed = now - since_;
    // The last try lands on the span's end; one closer than the first delay
    // to it is not worth making.
    if (!failed || elapsed >= kRetrySpanMs || kRetrySpanMs - elapsed < kFirstDelayMs) {
        active_ = false;
        return std::nullopt;
    }
    delay_ = std::min(delay_ * 2, kRetrySpanMs - elapsed);
    return delay_;
}

}  // namespace vellamont
