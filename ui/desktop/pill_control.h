#pragma once
// Everything the logic does to the status pill: the state protocol (post_pill_state from any
// thread, apply_pill_state on the UI thread), the slide in and out, the placement at the bottom
// centre of the work area, the level meter and timer, the reading volume and the pill's four
// callbacks. "Hidden" means state 0 and parked off-screen; the window itself stays open.
#include <QRect>
#include <array>
#include <vector>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "desktop/hotkey_path.h"
#include "dictation/status_notice.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

inline constexpr float kPillHiddenOffset = 74.0f;
inline constexpr int kPillWidth = 420;
inline constexpr int kPillHeight = 74;
inline constexpr double kPillShowMs = 240.0;
inline constexpr double kPillHideMs = 170.0;
inline constexpr std::chrono::milliseconds kPillTick{8};
inline constexpr std::chrono::milliseconds kPillPlaceDelay{16};

// The slide's offset after `elapsed_ms` of a slide of `duration_ms` from `from`, and whether it
// has ended.
struct SlideStep {
    float offset = 0;
    bool done = false;
};
SlideStep slide_step(bool show, float from, double elapsed_ms, double duration_ms);

// Top-left corner (physical pixels) of the pill at the bottom centre of the work area; none
// means the query failed and the 1920 x 1040 fallback is used.
struct WorkArea {
    int left = 0;
    int right = 1920;
    int bottom = 1040;
};
QPoint pill_place(std::optional<WorkArea> area, double scale);

// The outline of a rounded bar (pixels of `body`, ends of `radius`) as rectangles within `clip`,
// rows of one width merged: the pill window's shape where no compositor blends its translucent
// pixels. Empty when the body lies outside `clip`.
std::vector<QRect> rounded_shape(const QRect& body, int radius, const QRect& clip);

// Whole percent, halves away from zero.
float round_volume(float volume);

// Any thread: posts apply_pill_state; dropped while no UI runs.
void post_pill_state(const WeakWindow& pill, qorv::PillState state, std::string text,
                     std::string model, std::string action);
// UI thread.
void apply_pill_state(const WeakWindow& pill, qorv::PillState state, const std::string& text,
                      const std::string& model, const std::string& action);
// UI thread: starts the show or hide slide from the current offset.
void restart_pill_timer(const WeakWindow& pill, bool show);
// UI thread: hides only while the pill shows the pasted state or a notice.
void auto_hide_pill(const WeakWindow& pill);
// UI thread: hides only while the pill still reads.
void hide_pill_after_reading(const WeakWindow& pill);
// UI thread: no frame, on top, parked (the window flags come from the QML root); without a
// compositing manager the window is shaped to the body and drawn opaque.
void style_pill_window(const WeakWindow& pill);

// The rolling 12 level values of the recording, shared by the controller and the audio thread.
class PillLevelBuffer {
  public:
    void reset();
    std::array<float, 12> push(float level);

  private:
    std::mutex lock_;
    std::array<float, 12> values_{};
};

// Any thread: shifts the level in, posts the 12 values and the timer text.
void push_level_sample(const WeakWindow& pill, PillLevelBuffer& buffer,
                       std::chrono::steady_clock::time_point start, float level);
void post_pill_levels(const WeakWindow& pill, const std::array<float, 12>& levels,
                      std::uint64_t seconds);
void post_reset_recording_display(const WeakWindow& pill);
void post_pill_paused(const WeakWindow& pill, bool paused);
void post_pill_volume(const WeakWindow& pill, float volume);

// The pill's volume slider: the player, the reader settings (saved) and the reader page.
void on_pill_volume(const std::shared_ptr<qorv::AppState>& state, const WeakWindow& main,
                    const SettingsSaver& save, float volume);

// The state the pill window shows now.
qorv::PillState shown_pill_state(const QObject& pill);
qorv::PillState shown_pill_state(const WeakWindow& pill);

// The pipeline's view of the pill.
class QtPillPoster : public qorv::PillPoster {
  public:
    explicit QtPillPoster(WeakWindow pill) : pill_(std::move(pill)) {}
    void post_pill_state(qorv::PillState state, const std::string& text, const std::string& model,
                         const std::string& action_label) override;
    void hide_pill_after_delay() override;

  private:
    WeakWindow pill_;
};

// From any thread: a notice without an action in the pill, hidden after `ms`; the shared state's
// notice action is cleared with it, so the pill's button runs nothing old.
void show_pill_notice(const WeakWindow& pill, const State& state, const std::string& text,
                      std::uint16_t ms = 5000);

}  // namespace qorv_ui
