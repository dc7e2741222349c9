// The tray glyph and tooltip chosen for every kind of poll outcome.
#include "app/tray_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "resources/texts.h"

namespace vellamont {
namespace {

const std::string kError = kTxtConnectionError;  // "Chyba spojení!"

struct TrayCase {
    const char* name;
    int32_t lastResult;
    std::string lastError, nearText, nextText;
    bool showTexts;
    int glyph;
    std::string tip;
};

class ChooseTrayStateTable : public ::testing::TestWithParam<TrayCase> {};

TEST_P(ChooseTrayStateTable, GivesGlyphAndTip) {
    const TrayCase& c = GetParam();
    PollOutcome outcome;
    outcome.LastResult = c.lastResult;
    outcome.LastError = c.lastError;
    outcome.NearText = c.nearText;
    outcome.NextText = c.nextText;
    const TrayState state = ChooseTrayState(outcome, c.showTexts);
    EXPECT_EQ(state.Glyph, c.glyph);
    EXPECT_EQ(state.Tip, c.tip);
}

const std::string kNear = "\x95 Faktura 12\r\n\x95 Smlouva";  // bullets are 0x95 in Windows-1250
const std::string kNext = "\x95 Pojistka";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ChooseTrayStateTable,
    ::testing::Values(
        // Failures: only the busy/exchange failure carries the message.
        TrayCase{"BusyWithEmptyErrorShowsEmptyParens", kExchangeFailed, "", "", "", false, 32, kError + " ()"},
        TrayCase{"ExchangeFailureShowsMessage", kExchangeFailed, "Socket Error # 10061\r\nConnection refused.", kNear, kNext,
                 true, 32, kError + " (Socket Error # 10061\r\nConnection refused.)"},
        TrayCase{"ReplyWithoutFrameHidesMessage", kNoFrame, "stale", "", "", false, 32, kError},
        TrayCase{"FrameWithoutNumberHidesMessage", kNoNumber, "stale", "", "", false, 32, kError},
        TrayCase{"OtherNegativeIsStillAnError", -1, "stale", "", "", false, 32, kError},
        TrayCase{"MostNegativeIsStillAnError", INT32_MIN, "x", "", "", false, 32, kError},
        // Today.
        TrayCase{"TodayWithoutTexts", 0, "", "", "", true, 0, kTxtReminderToday},
        TrayCase{"TodayTextsHiddenWhenNotUnlocked", 0, "", kNear, kNext, false, 0, kTxtReminderToday},
        TrayCase{"TodayWithNearText", 0, "", kNear, "", true, 0, std::string(kTxtToday) + "\r" + kNear},
        TrayCase{"TodayWithBothTexts", 0, "", kNear, kNext, true, 0,
                 std::string(kTxtToday) + "\r" + kNear + "\r" + kTxtTomorrow + "\r" + kNext},
        TrayCase{"TomorrowTextAloneNotShownForToday", 0, "", "", kNext, true, 0, kTxtReminderToday},
        TrayCase{"BlankNearTextCountsAsEmpty", 0, "", " \r\n\t", kNext, true, 0, kTxtReminderToday},
        TrayCase{"BlankNextTextLeftOut", 0, "", kNear, "  \r\n", true, 0, std::string(kTxtToday) + "\r" + kNear},
        TrayCase{"TextsInsertedUntrimmed", 0, "", "  x  ", "", true, 0, std::string(kTxtToday) + "\r  x  "},
        TrayCase{"HighByteIsNotBlank", 0, "", "\xA0", "", true, 0, std::string(kTxtToday) + "\r\xA0"},
        // Tomorrow.
        TrayCase{"TomorrowWithoutTexts", 1, "", "", "", true, 1, kTxtReminderTomorrow},
        TrayCase{"TomorrowWithNextText", 1, "", kNear, kNext, true, 1, std::string(kTxtTomorrow) + "\r" + kNext},
        TrayCase{"TomorrowIgnoresNearText", 1, "", kNear, "", true, 1, kTxtReminderTomorrow},
        TrayCase{"TomorrowTextsHiddenWhenNotUnlocked", 1, "", "", kNext, false, 1, kTxtReminderTomorrow},
        // Counts: "dny" up to 4, "dnů" from 5.
        TrayCase{"TwoDays", 2, "", "", "", false, 2, "2 dny do upom\xEDnky"},
        TrayCase{"FourDaysStillFew", 4, "", "", "", false, 4, "4 dny do upom\xEDnky"},
        TrayCase{"FiveDaysMany", 5, "", "", "", false, 5, "5 dn\xF9 do upom\xEDnky"},
        TrayCase{"CountWithNearText", 3, "", kNear, kNext, true, 3, "3 dny do upom\xEDnky:\r" + kNear},
        TrayCase{"CountNearTextHiddenWhenNotUnlocked", 12, "", kNear, "", false, 12, "12 dn\xF9 do upom\xEDnky"},
        TrayCase{"ThirtyHasItsOwnGlyph", 30, "", "", "", false, 30, "30 dn\xF9 do upom\xEDnky"},
        TrayCase{"ThirtyOneShowsLater", 31, "", "", "", false, 31, "31 dn\xF9 do upom\xEDnky"},
        TrayCase{"ThousandStillInWords", 1000, "", "", "", false, 31, "1000 dn\xF9 do upom\xEDnky"},
        TrayCase{"BeyondThousandHasNoTip", 1001, "", kNear, "", true, 31, ""},
        TrayCase{"JustBelowNoneHasNoTip", 9998, "", "", "", false, 31, ""},
        TrayCase{"NoReminder", kNoReminder, "", kNear, "", true, 31, kTxtNoReminder},
        TrayCase{"AboveNoneHasNoTip", 10000, "", "", "", false, 31, ""},
        TrayCase{"LargestHasNoTip", INT32_MAX, "", "", "", false, 31, ""}),
    [](const ::testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

TEST(ChooseTrayState, LongNearTextCutTo127EndingInDots) {
    PollOutcome outcome;
    outcome.LastResult = 0;
    outcome.NearText = std::string(200, 'a');
    const TrayState state = ChooseTrayState(outcome, true);
    ASSERT_EQ(state.Tip.size(), 127u);
    const std::string full = std::string(kTxtToday) + "\r" + outcome.NearText;
    EXPECT_EQ(state.Tip, full.substr(0, 125) + "..");
}

TEST(ChooseTrayState, LongErrorMessageCut) {
    PollOutcome outcome;
    outcome.LastResult = -2;
    outcome.LastError = std::string(300, 'e');
    const TrayState state = ChooseTrayState(outcome, false);
    ASSERT_EQ(state.Tip.size(), 127u);
    EXPECT_EQ(state.Tip.substr(0, kError.size() + 2), kError + " (");
    EXPECT_EQ(state.Tip.substr(125), "..");
}

TEST(CutTip, KeepsUpTo127AndCutsFrom128) {
    struct {
        size_t length;
        size_t expected;
    } cases[] = {{0, 0}, {126, 126}, {127, 127}, {128, 127}, {129, 127}, {1000, 127}};
    for (const auto& c : cases) {
        std::string tip;
        for (size_t i = 0; i < c.length; ++i) tip += static_cast<char>('a' + i % 26);
        const std::string cut = CutTip(tip);
        EXPECT_EQ(cut.size(), c.expected) << c.length;
        if (c.length <= 127)
            EXPECT_EQ(cut, tip) << c.length;
        else
            EXPECT_EQ(cut, tip.substr(0, 125) + "..") << c.length;
    }
}

}  // namespace
}  // namespace vellamont

namespace vellamont {
namespace {

// Failures of other kinds than the platform's were swallowed by the poll
// worker: no LastError, no red "E", a stale tray. Recorded the way the worker
// records them, each shows the red "E" with its message.
TEST(FailedPollOfAnyKind, ShowsTheRedEWithItsMessage) {
    struct Case {
        std::exception_ptr failure;
        std::string message;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory."},
        {std::make_exception_ptr(std::length_error("basic_string::_M_create")), "basic_string::_M_create"},
        {std::make_exception_ptr(42), "Unexpected failure."},
    };
    for (const Case& c : cases) {
        StoreLastError("");
        StoreFailedPoll(c.failure);
        const PollOutcome outcome = GetPollOutcome();
        EXPECT_EQ(outcome.LastResult, kExchangeFailed);
        const TrayState state = ChooseTrayState(outcome, false);
        EXPECT_EQ(state.Glyph, kErrorGlyph);
        EXPECT_EQ(state.Tip, kError + " (" + c.message + ")");
    }
}

}  // namespace
}  // namespace vellamont
