#pragma once
// The made-up history of the history benchmarks: one entry every ten minutes, a tenth of them
// with another last word, a third with dictionary fixes, half in a second mode.
#include <string>
#include <vector>

#include "records/history.h"

namespace benchhistory {

inline std::vector<qorv::Entry> make_entries(std::size_t n) {
    std::vector<qorv::Entry> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        qorv::Entry e;
        e.at = 1800000000 - i * 600;
        e.raw = "no to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie umowy";
        e.text = i % 10 == 0 ? "No to wysyłam jutro rano ofertę do Klienta i dzwonię w sprawie "
                               "„aneksu”."
                             : "No to wysyłam jutro rano ofertę do klienta i dzwonię w sprawie "
                               "„umowy”.";
        e.fixes = i % 3;
        e.audio_secs = 4.25f + static_cast<float>(i % 7);
        e.asr_ms = 300 + i % 200;
        e.mode = i % 2 ? "Surowy" : "Notatka";
        v.push_back(std::move(e));
    }
    return v;
}

}  // namespace benchhistory
