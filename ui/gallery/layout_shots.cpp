// The screens of the layout table for window_gallery: every page at the smallest and the
// default window size, with ordinary data and with long texts, in each of its views
// (layout_scenes.h), each from a real state on a temporary data folder with the page models
// built by the real rebuilds and the handlers bound, as the layout test sees the page.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "actions/settings_actions.h"
#include "actions/wiring.h"
#include "audio/test_output.h"
#include "bridge/bridge.h"
#include "layout_scenes.h"
#include "page_shots.h"
#include "records/settings.h"

namespace {

// The window on its page, filled from the scene's data; its models built before it returns.
void show_scene(QQuickWindow& main, const layout::Size& size, const layout::Scene& data) {
    auto scene = std::make_unique<gallery::StateScene>();
    const std::filesystem::path dir = scene->dir.path().toStdString();
    qorv::AppStateInputs in;
    in.base_dir = dir;
    in.native_folder = dir / "native";
    in.settings = qorv::default_settings();
    in.catalog = qorv::builtin_catalog();
    in.output_host = std::make_shared<audio::TestOutputHost>();
    if (data.inputs) data.inputs(in);
    in.settings.dark = main.property("dark").toBool();
    qorv_ui::Wiring& w = scene->wiring;
    w.main = qorv_ui::WeakWindow(&main);
    w.state = qorv::make_app_state(std::move(in));
    w.save = [](const qorv::Settings&) { return qorv::ok_status(); };
    w.data_dir = dir;
    w.steps = qorv_ui::page_model_steps(dir);
    qorv_ui::open_ui_context();
    {
        auto settings = w.state->settings.lock();
        qorv_ui::set_start_values(main, *settings, w.steps, *w.state);
    }
    w.steps.refresh_dashboard(w.main, w.state);
    w.steps.refresh_model_choices(w.main, w.state);
    w.steps.scan_installed_models(w.main, w.state);
    w.steps.load_mode_into_editor(w.main, w.state, 0);
    for (auto batch : {qorv_ui::CallbackBatch::Welcome, qorv_ui::CallbackBatch::Ui})
        qorv_ui::install_callbacks(w, batch);
    main.resize(size.width, size.height);
    QTest::qWait(30);
    if (data.set) data.set(main, w.state);
    QTest::qWait(30);
    gallery::keep_scene(std::move(scene));
}

// One group per page; each shot is "layout-<size>-<data>[-<view>]". A view is shown after the
// ones before it, as the test looks at them in turn.
bool register_all() {
    static std::deque<std::string> names;  // the state names live as long as the groups
    for (int page = 0; page <= 8; ++page) {
        std::vector<gallery::PageShot> shots;
        const std::vector<layout::Scene> scenes = layout::scenes(page);
        for (const layout::Size& size : layout::kSizes)
            for (std::size_t s = 0; s < scenes.size(); ++s)
                for (std::size_t v = 0; v < scenes[s].views.size(); ++v) {
                    std::string name = std::string("layout-") + size.name + "-" + scenes[s].data;
                    if (scenes[s].views[v].name[0] != '\0')
                        name += std::string("-") + scenes[s].views[v].name;
                    names.push_back(name);
                    shots.push_back({names.back().c_str(),
                                     [page, size, s](QQuickWindow& main) {
                                         show_scene(main, size, layout::scenes(page)[s]);
                                     },
                                     [page, s, v](QQuickWindow& main) {
                                         const layout::Scene scene = layout::scenes(page)[s];
                                         for (std::size_t i = 0; i <= v; ++i)
                                             if (scene.views[i].act) scene.views[i].act(main);
                                         QTest::mouseMove(
                                             &main, QPoint(main.width() - 1, main.height() - 1));
                                         QTest::qWait(60);
                                     }});
                }
        gallery::PageShots(layout::kPages[page], page, std::move(shots));
    }
    return true;
}

[[maybe_unused]] const bool registered = register_all();

}  // namespace
