// Local dates on the proleptic Gregorian calendar, through the civil day count.
#include "platform/local_dates.h"

#include <cstdio>

#include "common/civil_date.h"

namespace vellamont {

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr char kNever[] = "-";

}  // namespace

int64_t LocalSeconds(const LocalDateTime& when) {
    return DaysFromCivil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day)) * kDaySeconds +
           when.hour * 3600 + when.minute * 60 + when.second;
}

LocalDateTime FromLocalSeconds(int64_t seconds) {
    int64_t days = seconds / kDaySeconds;
    int64_t rest = seconds % kDaySeconds;
    if (rest < 0) {
        rest += kDaySeconds;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    LocalDateTime when;
    when.year = static_cast<int>(y);
    when.month = static_cast<int>(m);
    when.day = static_cast<int>(d);
    when.hour = static_cast<int>(rest / 3600);
    when.minute = static_cast<int>(rest / 60 % 60);
    when.second = static_cast<int>(rest % 60);
    return when;
}

bool ValidLocalDateTime(const LocalDateTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59)
        return false;
    // The day exists when it survives the trip through the day count.
    const LocalDateTime back = FromLocalSeconds(LocalSeconds(t));
    return back.day == t.day && back.month == t.month;
}

std::optional<LocalDateTime> ParseLocalStamp(const std::string& text, size_t at) {
    if (text.size() < at + 19) return std::nullopt;
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    for (size_t i = 0; i < 19; ++i) {
        const char c = text[at + i];
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return std::nullopt;
    }
    auto number = [&](size_t from, size_t count) { return std::stoi(text.substr(at + from, count)); };
    LocalDateTime when;
    when.year = number(0, 4);
    when.month = number(5, 2);
    when.day = number(8, 2);
    when.hour = number(11, 2);
    when.minute = number(14, 2);
    when.second = number(17, 2);
    if (when.year == 0 || !ValidLocalDateTime(when)) return std::nullopt;
    return when;
}

std::string CalendarDay(const LocalDateTime& when, int shiftDays) {
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(DaysFromCivil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day)) +
                      shiftDays,
                  y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

bool IsDayText(const std::string& text) {
    if (text.size() != 10) return false;
    for (size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

std::string FormatDayPair(const DayPair& days) {
    return (days.first.empty() ? kNever : days.first) + ' ' + (days.second.empty() ? kNever : days.second);
}

DayPair ParseDayPair(const std::string& text) {
    const size_t space = text.find(' ');
    if (space == std::string::npos) return {};
    const std::string first = text.substr(0, space), second = text.substr(space + 1);
    if ((!IsDayText(first) && first != kNever) || (!IsDayText(second) && second != kNever)) return {};
    return {first == kNever ? "" : first, second == kNever ? "" : second};
}

}  // namespace vellamont
