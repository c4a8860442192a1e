#pragma once
// Calendar dates of Unix instants in the process time zone, the day arithmetic of the history
// and the dashboard (days since 1970, weekdays), and the Polish names and clock texts they show.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorv {

// Local calendar date of a Unix instant (the process time zone).
struct LocalDate {
    int year = 1970, month = 1, day = 1;  // month 1..12
    auto operator<=>(const LocalDate&) const = default;
};
struct LocalTime {
    LocalDate date;
    int hour = 0, minute = 0;
};
// An instant past the calendar's reach counts as the epoch.
LocalTime local_time(std::int64_t unix_secs);
LocalDate local_date(std::int64_t unix_secs);
// Days since 1970-01-01 of a calendar date, and back.
std::int64_t days_from_civil(LocalDate d);
LocalDate civil_from_days(std::int64_t days);
int weekday_monday0(LocalDate d);  // 0 Monday … 6 Sunday

// "07": two digits, for clock times and dates.
std::string two_digits(int v);
// "HH:MM".
std::string hh_mm(const LocalTime& t);
// "poniedziałek" … "niedziela" for 0 … 6.
std::string_view weekday_name(int monday0);
// "stycznia" … "grudnia" for 1 … 12.
std::string_view month_genitive(int month);

}  // namespace qorv
