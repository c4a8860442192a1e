import QtQuick
import Qorv
import QtQuick.Layouts

// The main window: the sidebar and exactly one page, or the welcome screen alone. Every property
// and signal below is the contract between the logic and the pages; pages bind to them and are
// built afresh each time they are shown.
Window {
    id: main_window
    objectName: "main_window"
    title: "QORV Voice"
    width: 1240
    height: 820
    minimumWidth: 980
    minimumHeight: 620
    visible: false
    color: Theme.background

    // Navigation, window and version
    property int current_page: 0
    property bool content_visible: true
    // Pages are built once the window is first shown or its content first is: a shown start
    // makes the window with its pages built and its content hidden, so the page is there in the
    // first frame and fades in; a hidden start builds none until the window is first opened.
    // Hiding the content again keeps the page.
    property bool pages_built: false
    onContent_visibleChanged: if (content_visible) pages_built = true
    Component.onCompleted: if (content_visible) pages_built = true
    // The name the window-visibility logic uses for the same flag.
    property alias window_shown: main_window.content_visible
    // Linked both ways with the theme's flag.
    property bool dark: Theme.dark
    onDarkChanged: if (Theme.dark !== dark) Theme.dark = dark
    property int catalog_category: 0
    property int dictionary_tab: 0
    property string app_version: "0.3"

    // Self-update: its state, texts and progress (ui/actions/update_actions.h)
    readonly property UpdateActions update_actions: UpdateActions {}

    // Dashboard
    property string words_today_text: "0"
    property string dictations_today_text: "0 dyktowań"
    property string speaking_time_text: "0:00"
    property string speaking_average_text: ""
    property string time_saved_text: "0 min"
    property string model_response_text: "–"
    property string activity_total_text: ""
    property string activity_range_text: ""
    property int activity_weeks: 52
    property var activity_day_cells: []
    property var activity_month_labels: []
    property var week_bars: []
    property var recent_dictations: []
    property bool recent_wide_time: false
    property string ai_modes_summary: "Tryby AI: nieustawione"
    property bool ai_modes_active: false

    // History page and correction suggestions
    property var history_rows: []
    property int history_total: 0
    property string history_search: ""
    property int history_mode_filter: 0
    property var history_mode_options: ["Wszystkie tryby"]
    property int playing_recording: -1
    // Set by copy_entry's handler before the call returns: true only when the entry's text
    // reached the clipboard, so a row confirms no copy that did not happen.
    property bool entry_copied: false
    property string suggestion_text: ""
    property bool suggestion_shown: false

    // Dictionary page
    property var dictionary_pairs: []
    property var dictionary_words: []
    property var dictionary_pronunciations: []
    property string dictionary_message: ""

    // Modes page and the mode editor
    property var mode_rows: []
    property var provider_rows: []
    property var privacy_lines: []
    property int editor_mode_index: 0
    property string editor_name: ""
    property string editor_instruction: ""
    property int editor_provider: -1
    property string editor_model: ""
    property bool editor_no_ai: true
    property string editor_hotkey_label: ""
    property string editor_saved_text: ""
    property string editor_test_result: ""
    property var provider_models: []
    property string provider_models_status: ""
    property int capture_slot: 0
    property string capture_notice: ""
    property string dictate_hotkey_label: "Ctrl + Space"
    property string read_hotkey_label: "Ctrl + Shift"

    // Reader page
    property real reader_speed: 1.0
    property real reader_volume: 1.0
    property real reader_sentence_pause: 0.35
    property real reader_paragraph_pause: 0.45
    property real reader_noise_scale: 0.667
    property real reader_threads: 2.0
    property bool reader_clean_markdown: true
    property bool reader_interrupt: true
    property bool reader_keep_loaded: true
    property int reader_voice_index: 0
    property var reader_voices: []

    // Models page, catalog and the speech model
    property var speech_model_rows: []
    property var text_model_rows: []
    property var catalog_rows: []
    property int catalog_new_count: 0
    property string catalog_status: ""
    property string sample_playing_id: ""
    property bool offline: false
    property bool asr_ready: false
    property string asr_status_text: "Wczytuję model…"

    // Settings page
    property bool autostart: false
    property int dictate_mode: HotkeyMode.Automatic
    property bool mic_ready: true
    property bool gpu_asr: false
    property bool cuda_ready: false
    property bool gpu_pack_busy: false
    property string gpu_status_text: ""

    // Welcome screen
    property var welcome_rows: []
    property var welcome_model_options: []
    property int welcome_model_index: 0
    property var welcome_voice_options: []
    property int welcome_voice_index: 0

    // Callbacks; the logic installs one handler on each.
    signal copy_entry(int row)
    signal play_recording(int row)
    signal stop_playback()
    signal show_more_history()
    signal correction_learned(int row, string edited)
    signal accept_suggestions()
    signal dismiss_suggestions()
    signal history_filter(string search, int mode)
    signal add_word(string word)
    signal remove_word(int row)
    signal add_pair(string heard, string fixed)
    signal remove_pair(int row)
    signal add_pronunciation(string word, string say)
    signal remove_pronunciation(int row)
    signal dictionary_file(bool export_file)
    signal new_mode()
    signal mode_selected(int row)
    signal delete_mode(int index)
    signal save_mode()
    signal test_mode()
    signal fetch_provider_models(int provider)
    signal hotkey_capture(int slot)
    signal read_text(string text)
    signal test_voice()
    signal restore_reader_defaults()
    signal reader_settings_changed()
    signal choose_reader_voice(int row)
    signal use_model(string id)
    signal test_model(string id)
    signal offline_toggled(bool on)
    signal check_catalog()
    signal download_model(string id)
    signal cancel_download(string id)
    signal delete_model(string id)
    signal listen_sample(string id)
    signal theme_toggled(bool dark)
    signal dictate_mode_changed(int mode)
    signal autostart_toggled(bool on)
    signal mic_ready_toggled(bool on)
    signal gpu_asr_toggled(bool on)
    signal gpu_render_toggled(bool on)
    signal start_gpu_pack()
    signal check_updates()
    signal start_update()
    signal restore_modes()
    signal save_api_key(string key, int provider, string base_url)
    signal test_provider(int provider)
    signal provider_model_changed(int provider, string model)
    signal welcome_download()
    signal welcome_pick(int kind, int index)
    // The title-bar close never closes: the handler hides the window instead.
    signal close_requested()

    Connections {
        target: Theme
        function onDarkChanged() {
            if (main_window.dark !== Theme.dark) main_window.dark = Theme.dark
        }
    }

    // A field reached with Tab below the fold scrolls into view.
    onActiveFocusItemChanged: FocusView.bring_into_view(activeFocusItem)

    onClosing: (close) => {
        close.accepted = false
        main_window.close_requested()
    }

    Item {
        id: content_layer
        objectName: "content_layer"
        anchors.fill: parent
        opacity: main_window.content_visible ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 120
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }

        RowLayout {
            id: content_row
            objectName: "content_row"
            anchors.fill: parent
            spacing: 0

            Loader {
                objectName: "sidebar_slot"
                active: main_window.current_page !== 8
                visible: active
                Layout.fillHeight: true
                Layout.minimumWidth: 230
                Layout.preferredWidth: 230
                Layout.maximumWidth: 230
                sourceComponent: Sidebar { main: main_window }
            }
            Loader {
                objectName: "onboarding_slot"
                active: main_window.pages_built && main_window.current_page === 8
                visible: active
                Layout.fillHeight: true
                Layout.fillWidth: true
                Layout.minimumWidth: 560
                Layout.preferredWidth: 560
                Component.onCompleted: setSource("OnboardingPage.qml", { main: main_window })
            }
            PageSlot { page: 0; file: "DashboardPage.qml" }
            PageSlot { page: 1; file: "HistoryPage.qml" }
            PageSlot { page: 2; file: "DictionaryPage.qml" }
            PageSlot { page: 3; file: "ModesPage.qml" }
            PageSlot { page: 4; file: "ReaderPage.qml" }
            PageSlot { page: 5; file: "ModelsPage.qml" }
            PageSlot { page: 6; file: "SettingsPage.qml" }
            PageSlot { page: 7; file: "CatalogPage.qml" }
        }
    }

    // One page of the row: it exists only while current_page selects it. Pages load by file,
    // not by type, so a start reads only the files of the page it shows.
    component PageSlot: Loader {
        required property int page
        required property string file
        active: main_window.pages_built && main_window.current_page === page
        visible: active
        Layout.fillHeight: true
        Layout.fillWidth: true
        Layout.minimumWidth: 50
        Component.onCompleted: setSource(file, { main: main_window })
    }
}
