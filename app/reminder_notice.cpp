// When a reminder's balloon is due, and what it says.
#include "app/reminder_notice.h"

#include "app/tray_state.h"
#include "common/text_cut.h"
#include "platform/local_dates.h"
#include "resources/texts.h"
#include "settings/settings_store.h"

namespace vellamont {

std::string FormatNoticeMemory(const NoticeMemory& memory) { return FormatDayPair({memory.Today, memory.Tomorrow}); }

NoticeMemory ParseNoticeMemory(const std::string& text) {
    const DayPair days = ParseDayPair(text);
    NoticeMemory memory;
    memory.Today = days.first;
    memory.Tomorrow = days.second;
    return memory;
}

// An empty text (no value, or one that cannot be read) parses as never.
NoticeMemory LoadNoticeMemory() { return ParseNoticeMemory(LoadNoticeDays()); }

void SaveNoticeMemory(const NoticeMemory& memory) { SaveNoticeDays(FormatNoticeMemory(memory)); }

std::string CutBalloonText(const std::string& text) {
    return CutWithDots(text, kBalloonTextCapacity);
}

std::optional<ReminderBalloon> ReminderNotices::AfterPoll(const PollOutcome& outcome, bool showTexts,
                                                          const std::string& today) {
    const int32_t result = outcome.LastResult;
    if (result < 0) return std::nullopt;
    const bool changed = previous_ && *previous_ != result;
    previous_ = result;

    ReminderBalloon balloon;
    const std::string* reminderText = nullptr;
    if (result == 0) {
        if (memory_.Today == today && !changed) return std::nullopt;
        memory_.Today = today;
        balloon.Title = kTxtNoticeTodayTitle;
        reminderText = &outcome.NearText;
    } else if (result == 1) {
        if (memory_.Tomorrow == today) return std::nullopt;
        memory_.Tomorrow = today;
        balloon.Title = kTxtNoticeTomorrowTitle;
        reminderText = &outcome.NextText;
    } else {
        return std::nullopt;
    }
    const bool textShown = showTexts && !IsBlankText(*reminderText);
    balloon.Text = CutBalloonText(textShown ? *reminderText : std::string(kTxtNoticeSeeService));
    return balloon;
}

}  // namespace vellamont
