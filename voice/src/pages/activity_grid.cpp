/*
 * Counts dictations per local day and turns the counts into a grid of the current year, its month
 * labels and seven daily bars. activity_data first fills one per_day map from the whole history;
 * the cells, the year total and the bars are then read from it. The two captions only format the
 * year and total of a finished ActivityData.
 */
#include "pages/activity_grid.h"

#include <algorithm>
#include <map>

#include "pages/calendar.h"
#include "pages/dashboard.h"

namespace qorv {

namespace {
constexpr const char* kDayShort[] = {"Pn", "Wt", "Śr", "Cz", "Pt", "Sb", "Nd"};
constexpr const char* kDayBar[] = {"pn", "wt", "śr", "cz", "pt", "sb", "nd"};
constexpr const char* kMonthShort[] = {"Sty", "Lut", "Mar", "Kwi", "Maj", "Cze",
                                       "Lip", "Sie", "Wrz", "Paź", "Lis", "Gru"};
// Indexed by the level 0 to 4 that activity_data works out, so both palettes need five colours.
constexpr std::uint32_t kCellDark[] = {0x171a17ff, 0x2c3c16ff, 0x58761fff, 0x86ad22ff, 0xb4e925ff};
constexpr std::uint32_t kCellLight[] = {0xe6e9e2ff, 0xd6ebaeff, 0xb0d86aff, 0x8fbf2aff, 0x5c8a00ff};
}  // namespace

ActivityData activity_data(const std::vector<Entry>& history, std::int64_t now, bool dark) {
    ActivityData a;
    const LocalDate today = local_date(now);
    const std::int64_t today_days = days_from_civil(today);
    std::map<std::int64_t, std::uint64_t> per_day;
    for (const Entry& e : history) ++per_day[days_from_civil(local_date(std::int64_t(e.at)))];
    // The busiest day of the whole history sets the scale, so a record day of an earlier year also
    // pales this year's cells.
    std::uint64_t max_count = 1;
    for (auto& [day, n] : per_day) max_count = std::max(max_count, n);
    auto count_of = [&](std::int64_t day) {
        auto it = per_day.find(day);
        return it == per_day.end() ? std::uint64_t(0) : it->second;
    };

    a.year = today.year;
    const std::int64_t first = days_from_civil({a.year, 1, 1});
    const std::int64_t last = days_from_civil({a.year, 12, 31});
    // Steps back to the Monday on or before 1 January. In 2026 that day is a Thursday, so the grid
    // starts on 29 December and needs (364 + 3) / 7 + 1 = 53 weeks.
    const std::int64_t start = first - weekday_monday0({a.year, 1, 1});
    a.week_count = int((last - start) / 7 + 1);
    const auto* colours = dark ? kCellDark : kCellLight;
    for (std::int64_t i = 0; i < std::int64_t(a.week_count) * 7; ++i) {
        const std::int64_t day = start + i;
        ActivityCell cell;
        // Padding days of the first and last week keep an empty cell, so that cell index / 7 stays
        // the week.
        if (day >= first && day <= last) {
            const LocalDate d = civil_from_days(day);
            const std::uint64_t c = count_of(day);
            cell.date_text = std::string(kDayShort[weekday_monday0(d)]) + ", " +
                             std::to_string(d.day) + " " + std::string(month_genitive(d.month)) +
                             " " + std::to_string(d.year);
            cell.count_text = day > today_days ? "jeszcze przed nami" : count_phrase(c);
            int level = 0;
            if (c > 0) {
                float r = float(c) / float(max_count);
                // With a maximum of 8, 2 dictations give level 1, 3 give level 2 and 7 give level
                // 4.
                level = r <= 0.25f ? 1 : r <= 0.5f ? 2 : r <= 0.75f ? 3 : 4;
            }
            cell.rgba = colours[level];
        }
        a.cells.push_back(std::move(cell));
    }
    for (int m = 1; m <= 12; ++m)
        a.months.push_back(
            {kMonthShort[m - 1], int((days_from_civil({a.year, m, 1}) - start) / 7)});
    for (auto& [day, n] : per_day)
        if (civil_from_days(day).year == a.year) a.year_count += n;

    std::uint64_t top = 0;
    std::vector<std::uint64_t> counts;
    // Early in January these days reach into last year, which per_day also holds.
    for (int k = 6; k >= 0; --k) {
        counts.push_back(count_of(today_days - k));
        top = std::max(top, counts.back());
    }
    // A week without dictations would otherwise divide 0 by 0; this way its bars are 0.
    if (top == 0) top = 1;
    for (int k = 6, i = 0; k >= 0; --k, ++i) {
        const LocalDate d = civil_from_days(today_days - k);
        a.bars.push_back({kDayBar[weekday_monday0(d)], std::to_string(counts[std::size_t(i)]),
                          float(counts[std::size_t(i)]) / float(top)});
    }
    return a;
}

std::string year_caption(const ActivityData& a) {
    return count_phrase(a.year_count) + " w " + std::to_string(a.year) + " roku";
}

std::string range_caption(const ActivityData& a) {
    return "styczeń – grudzień " + std::to_string(a.year);
}

}  // namespace qorv
