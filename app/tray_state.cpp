// Chooses the tray glyph and the Czech tooltip for a poll outcome.
#include "app/tray_state.h"

#include "common/text_cut.h"
#include "resources/texts.h"

namespace vellamont {

namespace {

constexpr int32_t kLargestCountInWords = 1000;
constexpr int32_t kLastFewDays = 4;  // "2 dny" to "4 dny", then "5 dnů"

std::string TipFor(const PollOutcome& o, bool showTexts) {
    const int32_t d = o.LastResult;
    const bool nearShown = showTexts && !IsBlankText(o.NearText);
    const bool nextShown = showTexts && !IsBlankText(o.NextText);

    if (d < 0) {
        std::string tip = kTxtConnectionError;
        if (d == kExchangeFailed) tip += " (" + o.LastError + ")";
        return tip;
    }
    if (d == 0) {
        if (!nearShown) return kTxtReminderToday;
        std::string tip = std::string(kTxtToday) + kTipLineBreak + o.NearText;
        // Tomorrow's texts follow only after today's.
        if (nextShown) tip += std::string(1, kTipLineBreak) + kTxtTomorrow + kTipLineBreak + o.NextText;
        return tip;
    }
    if (d == 1) {
        if (!nextShown) return kTxtReminderTomorrow;
        return std::string(kTxtTomorrow) + kTipLineBreak + o.NextText;
    }
    if (d <= kLargestCountInWords) {
        std::string tip = std::to_string(d) + ' ' + (d <= kLastFewDays ? kTxtDaysFew : kTxtDaysMany);
        if (nearShown) return tip + kTxtUntilReminderColon + kTipLineBreak + o.NearText;
        return tip + kTxtUntilReminder;
    }
    if (d == kNoReminder) return kTxtNoReminder;
    return std::string();
}

}  // namespace

bool IsBlankText(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

std::string CutTip(const std::string& tip) {
    return CutWithDots(tip, kTipCapacity);
}

TrayState ChooseTrayState(const PollOutcome& outcome, bool showTexts) {
    TrayState state;
    const int32_t d = outcome.LastResult;
    if (d < 0)
        state.Glyph = kErrorGlyph;
    else if (d <= 30)
        state.Glyph = static_cast<int>(d);
    else
        state.Glyph = kLaterGlyph;
    state.Tip = CutTip(TipFor(outcome, showTexts));
    return state;
}

}  // namespace vellamont
