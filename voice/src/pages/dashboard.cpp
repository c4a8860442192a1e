/*
 * Sums up the dictations of the local day that holds `now` and words the result for display.
 * today_figures does the arithmetic on raw numbers, and dashboard_texts alone rounds and formats
 * them, with placeholders for a day without dictations.
 */
#include "pages/dashboard.h"

#include <cmath>
#include <limits>

#include "pages/calendar.h"
#include "pages/history_page.h"
#include "pages/page_numbers.h"
#include "plural.h"

namespace qorv {

std::string count_phrase(std::uint64_t n) {
    return polish_count(n, "dyktowanie", "dyktowania", "dyktowań");
}

TodayFigures today_figures(const std::vector<Entry>& history, std::int64_t now) {
    TodayFigures f;
    const LocalDate today = local_date(now);
    float recognition = 0.0f;
    for (const Entry& e : history) {
        if (local_date(static_cast<std::int64_t>(e.at)) != today) continue;
        ++f.count;
        f.words += split_words(e.text).size();
        f.audio_secs += e.audio_secs;
        recognition += static_cast<float>(e.asr_ms);
    }
    if (f.count > 0) {
        f.average_recording = f.audio_secs / static_cast<float>(f.count);
        f.average_recognition = (recognition / static_cast<float>(f.count)) / 1000.0f;
    }
    // Counts 40 words to a minute and takes off the speaking time: 200 words spoken in 90 s give 5
    // - 1.5 = 3.5 minutes. A negative result is shown as 0.
    float saved = static_cast<float>(f.words) / 40.0f - f.audio_secs / 60.0f;
    f.minutes_saved = saved > 0.0f ? saved : 0.0f;
    return f;
}

namespace {
std::uint32_t whole_seconds(float s) {
    // Written as a negation so that NaN gives 0 too.
    if (!(s > 0.0f)) return 0;
    // The float nearest to this constant is 2^32, so whatever passes on fits the cast below.
    if (s >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(s);
}
// Hours are not split off: 3700 seconds read "61:40".
std::string minutes_seconds(std::uint32_t secs) {
    return std::to_string(secs / 60) + ":" + two_digits(int(secs % 60));
}
}  // namespace

DashboardTexts dashboard_texts(const TodayFigures& f) {
    DashboardTexts t;
    t.words_today = std::to_string(f.words);
    t.dictations_today = count_phrase(f.count);
    // The total drops its fraction while the average below is rounded: 59.9 s reads "0:59" here
    // but "60 s" there.
    t.speaking_time = minutes_seconds(whole_seconds(f.audio_secs));
    t.speaking_average =
        f.count > 0 ? "średnio " + std::to_string(whole_seconds(std::round(f.average_recording))) +
                          " s na dyktowanie"
                    : "jeszcze nic dziś";
    t.time_saved = std::to_string(whole_seconds(std::round(f.minutes_saved))) + " min";
    t.model_response = f.count > 0 ? one_decimal(f.average_recognition) + " s" : "–";
    return t;
}

}  // namespace qorv
