// Playing a history recording and clearing its mark at the end.
#include "actions/recording_playback.h"

#include <thread>

#include "actions/page_actions.h"
#include "bridge/list_models.h"
#include "desktop/pill_control.h"
#include "log.h"
#include "reader/reader.h"

namespace qorv_ui {

std::string recording_refused_notice(const qorv::WavError& why) {
    return "Nie odtworzę nagrania · " + why.said;
}

void recording_playback_done(const WeakWindow& main, std::uint64_t play) {
    QQuickWindow* w = main.upgrade();
    // end_playing tells whether `play` still owned the mark. If playback 3 ends after 4 has
    // started, it returns false and the property keeps showing the row of 4.
    if (w && history_model(w)->end_playing(play)) w->setProperty(kPlayingEntry, -1);
}

// A refused file and a finished playback both reach the closing post, so the row's mark is cleared
// on either path.
void play_recording_thread(std::filesystem::path file, std::uint64_t play, State state,
                           WeakWindow main, WeakWindow pill) {
    auto loaded = qorv::load_wav(file);
    if (auto* err = std::get_if<qorv::WavError>(&loaded)) {
        // Only the file name is logged, without its folder.
        qlog::error("qorv_voice", "wav: {}: {}", file.filename().string(), err->message);
        show_pill_notice(pill, state, recording_refused_notice(*err));
    } else {
        auto& data = std::get<qorv::WavData>(loaded);
        if (auto played = qorv::play_samples(state->reader_state, data.samples, data.sample_rate);
            !played)
            qlog::error("qorv_voice", "play: {}", played.error().chain());
        // The end is found by polling: a first look after 150 ms, then one every 100 ms, so the
        // mark can outlast the sound by about that long.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (qorv::is_playing(state->reader_state))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    post_to_ui([main, play] { recording_playback_done(main, play); });
}

}  // namespace qorv_ui
