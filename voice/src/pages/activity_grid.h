#pragma once
// The dashboard's activity, without any UI type: the grid of the current year's days coloured
// by their dictations, the month labels above it and the bars of the last seven days.
#include <cstdint>
#include <string>
#include <vector>

#include "records/history.h"

namespace qorv {

struct ActivityCell {
    std::string count_text;
    std::string date_text;
    std::uint32_t rgba = 0;  // 0xRRGGBBAA; 0 outside the year
};
struct MonthLabel {
    std::string label;
    int week = 0;
};
struct WeekBar {
    std::string label;
    std::string count_text;
    float value = 0.0f;
};
struct ActivityData {
    std::vector<ActivityCell> cells;  // week after week, Monday first
    std::vector<MonthLabel> months;
    std::vector<WeekBar> bars;  // six days ago first, today last
    std::uint64_t year_count = 0;
    int year = 1970;
    int week_count = 0;
};
// The year grid of the current year, the month labels and the last seven days.
ActivityData activity_data(const std::vector<Entry>& history, std::int64_t now, bool dark);
std::string year_caption(const ActivityData& a);   // "12 dyktowań w 2026 roku"
std::string range_caption(const ActivityData& a);  // "styczeń – grudzień 2026"

}  // namespace qorv
