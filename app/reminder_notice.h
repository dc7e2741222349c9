// The balloon that tells the user a reminder falls due: when it is shown,
// with which title and text, and the days it was last shown, which are kept
// across restarts so that a restart does not show it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "service/exchange_outcome.h"

namespace vellamont {

// A balloon's text holds 256 characters including its NUL.
inline constexpr size_t kBalloonTextCapacity = 255;

// The last day each balloon was shown ("yyyy-mm-dd"; empty: never).
struct NoticeMemory {
    std::string Today;     // the "reminder today" balloon
    std::string Tomorrow;  // the "reminder tomorrow" balloon

    bool operator==(const NoticeMemory& other) const { return Today == other.Today && Tomorrow == other.Tomorrow; }
};

// The stored form (the settings store's notice value): both days separated
// by a space, "-" for never. A text that does not read as two days reads as
// never (the balloon is then shown once more rather than never).
std::string FormatNoticeMemory(const NoticeMemory& memory);
NoticeMemory ParseNoticeMemory(const std::string& text);

// The stored days; never when the value is missing or unreadable.
NoticeMemory LoadNoticeMemory();
// Stores the days; a refusal is ignored (a balloon may then come again).
void SaveNoticeMemory(const NoticeMemory& memory);

struct ReminderBalloon {
    std::string Title;  // Windows-1250
    std::string Text;   // Windows-1250, at most kBalloonTextCapacity characters
};

// Cuts a text longer than kBalloonTextCapacity to its first 253 characters
// plus "..".
std::string CutBalloonText(const std::string& text);

// Kept by the main thread; fed with every poll's outcome.
class ReminderNotices {
public:
    explicit ReminderNotices(NoticeMemory stored = {}) : memory_(std::move(stored)) {}

    // A poll ended on `today`. A balloon when the result becomes 0 from
    // another result, or is 0 and no "today" balloon was shown on this day
    // (the first poll of a new day, or of a start on a day not yet told);
    // when it is 1 and no "tomorrow" balloon was shown on this day. The
    // reminder text only with showTexts, as the tooltip. An error result
    // shows none and is not a change: a reminder that comes back after a
    // failed poll is not told again.
    std::optional<ReminderBalloon> AfterPoll(const PollOutcome& outcome, bool showTexts, const std::string& today);

    // The days to store; changed only when a balloon was given.
    const NoticeMemory& Memory() const { return memory_; }

private:
    std::optional<int32_t> previous_;  // the last result that was not an error
    NoticeMemory memory_;
};

}  // namespace vellamont
