// The balloon when a reminder falls due: once when "today" comes, again on
// each new day, never for errors, the texts only when shown in the tooltip,
// and the remembered days across a restart.
#include "app/reminder_notice.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/registry.h"
#include "resources/texts.h"
#include "settings/settings_store.h"

namespace vellamont {
namespace {

constexpr char kDay1[] = "2026-12-16";
constexpr char kDay2[] = "2026-12-17";

struct Poll {
    int32_t result;
    const char* day;
    const char* expectedTitle;  // nullptr: no balloon
};

PollOutcome Outcome(int32_t result) {
    PollOutcome o;
    o.LastResult = result;
    o.NearText = "\xB7 Faktura 12";
    o.NextText = "\xB7 Servis auta";
    return o;
}

void RunPolls(ReminderNotices& notices, const std::vector<Poll>& polls) {
    for (size_t i = 0; i < polls.size(); ++i) {
        const auto balloon = notices.AfterPoll(Outcome(polls[i].result), false, polls[i].day);
        SCOPED_TRACE("poll " + std::to_string(i) + " result " + std::to_string(polls[i].result));
        if (polls[i].expectedTitle == nullptr) {
            EXPECT_FALSE(balloon.has_value());
        } else {
            EXPECT_TRUE(balloon.has_value());
            if (balloon) {
                EXPECT_EQ(balloon->Title, polls[i].expectedTitle);
            }
        }
    }
}

TEST(ReminderNotices, BalloonWhenTheResultBecomesTodayOrTomorrowOncePerDay) {
    const char* today = kTxtNoticeTodayTitle;
    const char* tomorrow = kTxtNoticeTomorrowTitle;
    struct Case {
        const char* what;
        NoticeMemory stored;
        std::vector<Poll> polls;
    } const cases[] = {
        {"0 comes: once, not on the next polls",
         {}, {{5, kDay1, nullptr}, {0, kDay1, today}, {0, kDay1, nullptr}, {0, kDay1, nullptr}}},
        {"still 0 on the next day: again at its first poll",
         {}, {{0, kDay1, today}, {0, kDay1, nullptr}, {0, kDay2, today}, {0, kDay2, nullptr}}},
        {"errors show none and do not count as a change",
         {}, {{0, kDay1, today}, {kExchangeFailed, kDay1, nullptr}, {kNoFrame, kDay1, nullptr}, {0, kDay1, nullptr}}},
        {"0 again after another result on the same day",
         {}, {{0, kDay1, today}, {3, kDay1, nullptr}, {0, kDay1, today}}},
        {"1: once a day, whatever comes between",
         {}, {{1, kDay1, tomorrow}, {1, kDay1, nullptr}, {2, kDay1, nullptr}, {1, kDay1, nullptr}, {1, kDay2, tomorrow}}},
        {"tomorrow, then today at midnight",
         {}, {{1, kDay1, tomorrow}, {0, kDay2, today}}},
        {"no balloon for other counts or none",
         {}, {{2, kDay1, nullptr}, {30, kDay1, nullptr}, {kNoReminder, kDay1, nullptr}, {kNoNumber, kDay1, nullptr}}},
        {"a start on a day already told shows none",
         {kDay1, kDay1}, {{0, kDay1, nullptr}, {0, kDay1, nullptr}}},
        {"a start on a day already told of tomorrow only",
         {"", kDay1}, {{1, kDay1, nullptr}, {0, kDay1, today}}},
        {"a start on a new day shows it",
         {kDay1, kDay1}, {{0, kDay2, today}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReminderNotices notices(c.stored);
        RunPolls(notices, c.polls);
    }
}

TEST(ReminderNotices, TextsOnlyWhenTheTooltipShowsThem) {
    struct Case {
        int32_t result;
        bool showTexts;
        std::string near, next;
        std::string expected;
    } const cases[] = {
        {0, true, "\xB7 Faktura", "\xB7 Servis", "\xB7 Faktura"},
        {0, false, "\xB7 Faktura", "\xB7 Servis", kTxtNoticeSeeService},
        {0, true, " \r\n ", "\xB7 Servis", kTxtNoticeSeeService},  // blank: as the tooltip
        {1, true, "\xB7 Faktura", "\xB7 Servis", "\xB7 Servis"},
        {1, false, "\xB7 Faktura", "\xB7 Servis", kTxtNoticeSeeService},
        {0, true, std::string(300, 'a'), "", std::string(253, 'a') + ".."},
    };
    for (const Case& c : cases) {
        ReminderNotices notices;
        PollOutcome o;
        o.LastResult = c.result;
        o.NearText = c.near;
        o.NextText = c.next;
        const auto balloon = notices.AfterPoll(o, c.showTexts, kDay1);
        ASSERT_TRUE(balloon.has_value());
        EXPECT_EQ(balloon->Text, c.expected);
        EXPECT_LE(balloon->Text.size(), kBalloonTextCapacity);
    }
}

TEST(ReminderNotices, RememberedDaysSurviveTheRegistryForm) {
    ReminderNotices notices;
    notices.AfterPoll(Outcome(1), false, kDay1);
    notices.AfterPoll(Outcome(0), false, kDay2);
    EXPECT_EQ(FormatNoticeMemory(notices.Memory()), "2026-12-17 2026-12-16");
    EXPECT_EQ(ParseNoticeMemory(FormatNoticeMemory(notices.Memory())), notices.Memory());
    EXPECT_EQ(FormatNoticeMemory(NoticeMemory{}), "- -");

    struct Bad {
        const char* text;
    } const bad[] = {{""}, {"2026-12-17"}, {"2026-12-17 x"}, {"2026-1-17 -"}, {"garbage here"}, {"2026-12-17  -"}};
    for (const Bad& b : bad) EXPECT_EQ(ParseNoticeMemory(b.text), NoticeMemory{}) << b.text;
}

TEST(ReminderNotices, DaysKeptInTheRegistryBesideTheSettings) {
    SaveNoticeMemory(NoticeMemory{kDay1, kDay2});
    EXPECT_EQ(LoadNoticeMemory(), (NoticeMemory{kDay1, kDay2}));
    RegistryKey::Create(RegistryRoot::CurrentUser, kSettingsKeyPath)->WriteInteger(kNoticeValueName, 7);
    EXPECT_EQ(LoadNoticeMemory(), NoticeMemory{});  // a value of another type reads as never
    RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsKeyPath)->DeleteValue(kNoticeValueName);
    EXPECT_EQ(LoadNoticeMemory(), NoticeMemory{});
}

}  // namespace
}  // namespace vellamont
