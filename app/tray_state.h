// The tray glyph and tooltip that show the outcome of a poll.
#pragma once

#include <cstddef>
#include <string>

#include "service/exchange_outcome.h"

namespace vellamont {

// Glyph indices of the strip: 0 to 30 are the day count itself.
inline constexpr int kGlyphCount = 34;
inline constexpr int kLaterGlyph = 31;    // ">>": more than 30 days, or none
inline constexpr int kErrorGlyph = 32;    // red "E": the poll failed
inline constexpr int kPendingGlyph = 33;  // "?": a poll is on its way

// The notification-area tip holds 128 characters including its NUL.
inline constexpr size_t kTipCapacity = 127;

// Lines of a tooltip are separated by a lone carriage return.
inline constexpr char kTipLineBreak = '\r';

struct TrayState {
    int Glyph = kPendingGlyph;
    std::string Tip;  // Windows-1250, at most kTipCapacity characters
};

// True when the text holds nothing but spaces and control characters.
bool IsBlankText(const std::string& text);

// Cuts a tip of 128 characters or more to its first 125 plus "..".
std::string CutTip(const std::string& tip);

// The glyph and tip for the outcome of the last poll; the reminder texts are
// shown only when showTexts is set.
TrayState ChooseTrayState(const PollOutcome& outcome, bool showTexts);

}  // namespace vellamont
