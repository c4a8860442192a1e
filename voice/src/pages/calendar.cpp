/*
 * Converts between Unix instants, local calendar dates and day numbers. Only local_time consults
 * the time zone; the day arithmetic is integer work on the Gregorian calendar, so differences of
 * day numbers are unaffected by clock changes. days_from_civil and civil_from_days undo each
 * other, and weekday_monday0 builds on the former.
 */
#include "pages/calendar.h"

#include <cstdio>
#include <ctime>

namespace qorv {

namespace {

constexpr const char* kWeekdays[] = {"poniedziałek", "wtorek", "środa",    "czwartek",
                                     "piątek",       "sobota", "niedziela"};
constexpr const char* kMonthsGenitive[] = {"stycznia", "lutego",       "marca",     "kwietnia",
                                           "maja",     "czerwca",      "lipca",     "sierpnia",
                                           "września", "października", "listopada", "grudnia"};

}  // namespace

LocalTime local_time(std::int64_t unix_secs) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
        // An instant past the calendar's reach counts as the epoch, still read in local time.
        t = 0;
        if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
    }
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min};
}

LocalDate local_date(std::int64_t unix_secs) { return local_time(unix_secs).date; }

// Years run from March here, which puts the leap day last, and y - 399 makes the division round
// down for negative years. 1970-01-01 gives y 1969, era 4, doy 306 and doe 135080, and 4 * 146097
// + 135080 - 719468 = 0.
std::int64_t days_from_civil(LocalDate d) {
    std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (d.month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March, so 10 and 11 belong to the next calendar year: day 31 gives doy 337 and mp
    // 11, which is 1 February 1970.
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = int(doy - (153 * mp + 2) / 5 + 1);
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

int weekday_monday0(LocalDate d) {
    std::int64_t z = days_from_civil(d);  // 1970-01-01 was a Thursday (3)
    // The + 7 lifts the negative remainder of days before 1970: day -1 gives (-1 + 7 + 3) % 7 = 2,
    // a Wednesday.
    return int(((z % 7) + 7 + 3) % 7);
}

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string hh_mm(const LocalTime& t) { return two_digits(t.hour) + ":" + two_digits(t.minute); }

std::string_view weekday_name(int monday0) { return kWeekdays[monday0]; }

std::string_view month_genitive(int month) { return kMonthsGenitive[month - 1]; }

}  // namespace qorv
