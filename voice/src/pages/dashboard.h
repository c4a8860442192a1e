#pragma once
// What the dashboard shows of today's dictations, without any UI type: the figures and their
// texts. The activity grid beside them is in activity_grid.h.
#include <cstdint>
#include <string>
#include <vector>

#include "records/history.h"

namespace qorv {

// "1 dyktowanie", "2 dyktowania", "5 dyktowań".
std::string count_phrase(std::uint64_t n);

struct TodayFigures {
    std::uint64_t words = 0;
    std::uint64_t count = 0;
    float audio_secs = 0.0f;
    float minutes_saved = 0.0f;
    float average_recognition = 0.0f;  // seconds
    float average_recording = 0.0f;    // seconds
};
TodayFigures today_figures(const std::vector<Entry>& history, std::int64_t now);

struct DashboardTexts {
    std::string words_today, dictations_today, speaking_time, speaking_average, time_saved,
        model_response;
};
DashboardTexts dashboard_texts(const TodayFigures& f);

}  // namespace qorv
