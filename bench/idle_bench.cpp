// What the built program costs while it waits in the tray, what it keeps after dictations and how
// fast it starts, each figure beside its yardstick from one interleaved run and beside its goal:
// the program (a portable copy with the fixture speech model, offline) alternates with a bare
// Qt Quick window (bench/minimal_quick_window.cpp) started the same way, round after round, and
// each row gives the median with the least and the most of the rounds.
//  - idle: a hidden start (as from autostart), measured over a window that opens once the program
//    is ready and its start is 10 s behind it: CPU time and wake-ups (voluntary context
//    switches of all threads, from /proc/PID/task/*; with the involuntary ones, which a busy
//    machine's preemptions add, in a row of their own), microphone standby on and off, and
//    the sound server's own parec at the standby's fragment as the stream's yardstick; the
//    microphone is a silent source clocked as a real one, which hands over a block per fragment;
//  - start: a shown start, from the fork to the hook's first frame, to the first frame that
//    shows the page (the window read back from the X server until it is no longer one flat
//    colour, every few ms; the figure is the middle of the last blank and the first full read)
//    and to the page readable (half the ink it settles at: texts at half contrast), the resident
//    memory 10 s after the first frame and the share of it the voice detector keeps (a start
//    without its model), the processor time of all threads by the page readable and after it
//    (the model's load), the threads left; and the same start with a 100,000-entry history
//    against the start with none, to the page and to its rows;
//  - catalog: the resident memory 10 s after a start on the catalog page whose feed (from a
//    loopback HTTPS site) lists 1,000 models, against the same with 19;
//  - dictations (once per run): the resident memory over idle after each of 20 dictations through
//    the hotkey (XTest) with espeak-ng speech played into a private PulseAudio, then one long
//    dictation (5 min): the memory at release, the peak (VmHWM, reset before) and what is kept;
//  - bench: `qorv-voice --bench DIR` with the Whisper-kind fixture, the first file, against the
//    engine alone on the same model and file (bench/bare_engine.cpp) in a process of its own.
// Needs an X display and PulseAudio (a private server is started when none runs); run on a
// private desktop with scripts/idle-bench. Options (quick run: --window 5 --rounds 1
// --dictations 3 --long 20):
// --whisper takes a Whisper-kind model folder (as installed) for the --bench row instead of the
// tiny fixture, to see the row with a model of real size.
//   idle_bench [--window S] [--rounds N] [--dictations N] [--long S] [--whisper MODEL_DIR]
//              [--parts idle,start,catalog,dict,bench]
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "base/data_dir.h"
#include "bench_env.h"
#include "audio/audio_input.h"
#include "audio/wav.h"
#include "history_entries.h"
#include "program_probe.h"
#include "program_run.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "https_site.h"
#include "sound_server.h"
#include "speech_util.h"
#include "window_shot.h"
#include "x11_client.h"
#include "x11_typer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using benchprobe::Clock;
using benchprobe::ThreadUsage;
using benchprobe::WatchedProgram;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kCtrl = 0x11, kSpace = 0x20;
constexpr auto kStartBehind = 10s;    // the idle window opens no sooner after the start
constexpr auto kReadyLimit = 60s;     // for a hook or a ready line
constexpr auto kAfterDictation = 2s;  // the memory is read this long after a paste
constexpr int kPageTolerance = 8;     // colour levels a pixel may differ and still be "flat"
constexpr int kHistoryEntries = 100000;
constexpr int kBenchPairs = 3;  // --bench and the bare engine per round: each is one short pass

struct Options {
    double window_s = 30;
    int rounds = 3;
    int dictations = 20;
    double long_s = 300;
    fs::path whisper;  // the Whisper-kind model of the --bench row; empty: the fixture
    std::vector<std::string> parts{"idle", "start", "catalog", "dict", "bench"};
    bool runs(const std::string& part) const {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
    }
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--window")
            o.window_s = std::atof(value.c_str());
        else if (flag == "--rounds")
            o.rounds = std::atoi(value.c_str());
        else if (flag == "--dictations")
            o.dictations = std::atoi(value.c_str());
        else if (flag == "--long")
            o.long_s = std::atof(value.c_str());
        else if (flag == "--whisper")
            o.whisper = fs::absolute(value);
        else if (flag == "--parts") {
            o.parts.clear();
            for (std::size_t at = 0; at <= value.size();) {
                const auto comma = std::min(value.find(',', at), value.size());
                o.parts.push_back(value.substr(at, comma - at));
                at = comma + 1;
            }
        } else
            return std::nullopt;
    }
    if (argc % 2 == 0 || o.window_s <= 0 || o.rounds < 1 || o.dictations < 2 || o.long_s <= 0)
        return std::nullopt;
    return o;
}

void note(const std::string& line) {
    std::fprintf(stderr, "idle_bench: %s\n", line.c_str());
    std::fflush(stderr);
}

// Why a run gave no figure, with the end of what the program said.
void failed(const std::string& what, const WatchedProgram& run) {
    const std::string err = run.err();
    note(what + " failed; the program's last words:\n" +
         err.substr(err.size() > 3000 ? err.size() - 3000 : 0));
}

// ---- The programs ------------------------------------------------------------------------

// The program's portable copies (one with the fixture transducer for dictations, one with the
// Whisper-kind fixture for its benchmark), the bare window, and how both are started.
struct Programs {
    testutil::PortableProgram main;
    testutil::PortableProgram whisper;
    fs::path minimal = QORV_BENCH_MINIMAL;
    std::string history_text;  // the 100,000 entries, made once

    explicit Programs(const fs::path& whisper_model) {
        add_model(main, benchenv::fixtures() / "asr");
        add_model(whisper,
                  whisper_model.empty() ? benchenv::fixtures() / "asr-whisper" : whisper_model);
        history_text = qorv::serialize_history(benchhistory::make_entries(kHistoryEntries));
    }

    // The model's files linked into the copy's own model folder (the program marks a model it
    // has proven there), as "parakeet-v3"; the voice detector beside it.
    static void add_model(testutil::PortableProgram& p, const fs::path& model) {
        const fs::path models = p.data / "models", folder = models / "asr/parakeet-v3";
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(model))
            fs::create_symlink(fs::absolute(e.path()), folder / e.path().filename());
        const fs::path vad = qorv::vad_model_file(models);
        fs::create_directories(vad.parent_path());
        fs::copy_file(benchenv::env_or("SILERO_VAD_MODEL", QORV_BENCH_SILERO), vad);
    }

    // Offline, hold to talk, the recogniser's own words, the thread count settled; without
    // `detector` the voice detector's model is put aside, so none is made.
    void set_up(bool standby, int history_entries, bool detector = true) {
        const fs::path vad = qorv::vad_model_file(main.data / "models");
        const fs::path aside = vad.string() + ".aside";
        std::error_code moved;
        if (!detector && fs::exists(vad)) fs::rename(vad, aside, moved);
        if (detector && fs::exists(aside)) fs::rename(aside, vad, moved);
        qorv::Settings s = qorv::default_settings();
        s.offline = true;
        s.dictionary = {};
        s.dictate_mode = 1;
        s.asr_tuned = true;
        s.mic_ready = standby;
        (void)qorv::save_settings(s, main.data);
        const fs::path history = main.data / "history.json";
        std::error_code ec;
        fs::remove(history, ec);
        fs::remove_all(main.data / "nagrania", ec);
        if (history_entries > 0) testutil::write_file(history, history_text);
    }

    static std::vector<std::string> env(const testutil::PortableProgram& p) {
        return {"XDG_CONFIG_HOME=" + (p.dir / "roaming").string(),
                "XDG_DATA_HOME=" + (p.dir / "local").string(), "QORV_TEST_QUIT_AFTER_MS=86400000",
                "QORV_LOG=info,qorv_voice=debug", "QORV_THREADS=4"};
    }

    std::unique_ptr<WatchedProgram> start_program(bool hidden) const {
        std::vector<std::string> argv{main.exe.string()};
        if (hidden) argv.push_back("--hidden");
        return std::make_unique<WatchedProgram>(argv, env(main));
    }
    std::unique_ptr<WatchedProgram> start_minimal(bool hidden) const {
        std::vector<std::string> argv{minimal.string()};
        if (hidden) argv.push_back("--hidden");
        return std::make_unique<WatchedProgram>(argv, env(main));
    }
};

// Every line in `lines` came within the limit.
bool wait_all(WatchedProgram& run, const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (!run.wait_for(l, kReadyLimit)) return false;
    return true;
}

// The program is ready for dictations: its hotkeys, its model and (with standby) the stream.
bool program_ready(WatchedProgram& run, bool standby) {
    std::vector<std::string> lines{"hotkeys ready", " loaded in "};
    if (standby) lines.push_back("microphone: standby stream open");
    return wait_all(run, lines);
}

// ---- Idle ----------------------------------------------------------------------------------

struct Idle {
    double cpu_pct = kNaN;
    double wakeups = kNaN;   // voluntary switches: the threads' sleeps that ended
    double switches = kNaN;  // with the preemptions of a busy machine
};

// CPU and wake-ups over `window`, opening no sooner than kStartBehind after the start.
Idle measure_idle(WatchedProgram& run, double window_s) {
    std::this_thread::sleep_until(run.started() + kStartBehind);
    const std::size_t logged = run.err().size();
    ThreadUsage usage(run.pid());
    const auto from = Clock::now();
    const auto until =
        from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window_s));
    while (Clock::now() < until) {
        std::this_thread::sleep_until(std::min(until, Clock::now() + 1s));
        usage.sample();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - from).count();
    // Its debug log is on for the ready lines; a line within the window is a cost to look at.
    if (const std::string more = run.err().substr(logged); !more.empty())
        note("logged within the idle window:\n" + more);
    return {usage.cpu_seconds() / secs * 100.0, double(usage.voluntary()) / secs,
            double(usage.switches()) / secs};
}

Idle idle_program(Programs& p, bool standby, double window_s) {
    p.set_up(standby, 0);
    auto run = p.start_program(true);
    if (!program_ready(*run, standby)) {
        failed(std::string("the idle start, standby ") + (standby ? "on" : "off"), *run);
        return {};
    }
    return measure_idle(*run, window_s);
}

Idle idle_minimal(Programs& p, double window_s) {
    auto run = p.start_minimal(true);
    if (!run->wait_for("test hook: idle", kReadyLimit)) {
        failed("the bare window's idle start", *run);
        return {};
    }
    return measure_idle(*run, window_s);
}

// The sound server's own recorder at the fragment of the program's standby: the least a client
// of the server pays to keep a stream open.
Idle idle_parec(double window_s) {
    const std::string latency = std::to_string(qorv::kStandbyBufferTime.count());
    WatchedProgram run({"/usr/bin/parec", "--rate=16000", "--channels=1", "--format=float32le",
                        "--latency-msec=" + latency},
                       {});
    return measure_idle(run, window_s);
}

// ---- Start ---------------------------------------------------------------------------------

struct Start {
    double first_frame_ms = kNaN;
    double page_ms = kNaN;
    double readable_ms = kNaN;      // the page's ink at half of what it settles at
    double rows_ms = kNaN;          // a large history's rows in the page
    double rss_mb = kNaN;           // 10 s after the first frame
    double cpu_readable_ms = kNaN;  // all threads' processor time by the page readable
    double cpu_after_ms = kNaN;     // from then to 10 s after the first frame
    double threads = kNaN;          // 10 s after the first frame
};

// The processor time of `pid` so far (ms; its threads that ended too), and how many threads it
// has now.
std::pair<double, int> threads_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    double ticks = 0;
    if (close != std::string::npos) {
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
    }
    int n = 0;
    std::error_code ec;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return {ticks * 1000.0 / double(sysconf(_SC_CLK_TCK)), n};
}

constexpr auto kPageSettled = 3s;  // after the page came, its fade is over

// A shown start: the hook's first frame, then the window read back until it shows content and
// until its content is readable; `with_rows`, until the history page's model holds its first
// rows (the program's own log line).
Start measure_start(std::unique_ptr<WatchedProgram> run, bool with_rss, bool with_rows = false) {
    Start s;
    const auto frame = run->wait_for("test hook: first frame", kReadyLimit);
    if (!frame) {
        failed("a shown start", *run);
        return s;
    }
    s.first_frame_ms = benchprobe::ms_between(run->started(), *frame);
    xshots::WindowShots shots;
    unsigned long window = 0;
    const auto give_up = Clock::now() + 10s;
    while (shots && !(window = shots.window_of(run->pid())) && Clock::now() < give_up)
        std::this_thread::sleep_for(2ms);
    // Before the first frame the window is blank by definition. A read takes a few ms: the page
    // came between the last blank read and the first one that shows it.
    std::optional<Clock::time_point> last_blank;
    while (window && Clock::now() < give_up) {
        const auto asked = Clock::now();
        const auto content = shots.shows_content(window, kPageTolerance);
        if (!content) break;
        if (*content) {
            const auto seen = last_blank ? *last_blank + (asked - *last_blank) / 2 : *frame;
            s.page_ms = benchprobe::ms_between(run->started(), seen);
            break;
        }
        last_blank = asked;
        std::this_thread::sleep_for(5ms);
    }
    if (std::isnan(s.page_ms)) note("the window never showed its page");
    // Readable: the texts at half contrast, not the fade's first frame. The window is read on
    // until the fade is long over; the first read with half the last read's ink is the moment.
    if (!std::isnan(s.page_ms)) {
        std::vector<std::pair<Clock::time_point, double>> reads;
        std::vector<double> cpu;  // at each read
        const auto settled =
            run->started() + std::chrono::milliseconds(long(s.page_ms)) + kPageSettled;
        while (Clock::now() < settled) {
            const auto asked = Clock::now();
            const auto ink = shots.ink(window);
            if (!ink) break;
            reads.emplace_back(asked + (Clock::now() - asked) / 2, *ink);
            cpu.push_back(threads_cpu_ms(run->pid()).first);
            std::this_thread::sleep_for(5ms);
        }
        for (std::size_t i = 0; i < reads.size(); ++i)
            if (reads[i].second >= reads.back().second / 2) {
                s.readable_ms = benchprobe::ms_between(run->started(), reads[i].first);
                s.cpu_readable_ms = cpu[i];
                break;
            }
    }
    if (with_rows) {
        // The page's first rows: the history's first page, or all of it read at once.
        std::optional<Clock::time_point> rows;
        for (std::size_t n : {qorv::kHistoryFirstPage, std::size_t(kHistoryEntries)})
            if (auto at = run->wait_for("rows of " + std::to_string(n), kReadyLimit))
                rows = rows ? std::min(*rows, *at) : *at;
        if (rows)
            s.rows_ms = benchprobe::ms_between(run->started(), *rows);
        else
            note("the large history's rows never came");
    }
    if (with_rss) {
        std::this_thread::sleep_until(*frame + 10s);
        s.rss_mb = benchprobe::resident_mb(run->pid());
        const auto [cpu, threads] = threads_cpu_ms(run->pid());
        s.cpu_after_ms = cpu - s.cpu_readable_ms;
        s.threads = threads;
    }
    return s;
}

// ---- The catalog page with a long feed -----------------------------------------------------

// `n` speech models as the catalog feed lists them.
std::string catalog_feed(int n) {
    std::string json = "[";
    for (int i = 0; i < n; ++i) {
        const std::string id = "model-" + std::to_string(i);
        json += (i ? "," : "") + std::string("{\"id\":\"") + id +
                "\",\"kind\":\"asr\",\"name\":\"Model " + std::to_string(i) +
                "\",\"author\":\"Autor\",\"size_mb\":480,\"url\":\"https://127.0.0.1/" + id +
                ".tar.bz2\",\"note\":\"Opis modelu, na tyle długi, że zajmuje dwa wiersze "
                "karty w katalogu.\",\"quality\":3,\"speed\":4}";
    }
    return json + "]";
}

// The resident memory 10 s after a start on the catalog page whose feed, from a loopback HTTPS
// site, lists `entries` models.
double catalog_page_rss(Programs& p, int entries) {
    testutil::HttpsSite site;
    const std::string feed = catalog_feed(entries);
    site.server.Get("/qorv/qorv-voice-catalog/main/catalog.json",
                    [&feed](const httplib::Request&, httplib::Response& res) {
                        res.set_content(feed, "application/json");
                    });
    const std::string base = site.start();
    p.set_up(true, 0);
    auto settings = qorv::load_settings(p.main.data, {}).settings;
    settings.offline = false;
    (void)qorv::save_settings(settings, p.main.data);
    auto env = Programs::env(p.main);
    env.push_back("QORV_PAGE=7");
    env.push_back("QORV_NET_ROOT=" + base);
    env.push_back("QORV_NET_ROOT_CA=" + site.cert.cert.string());
    WatchedProgram run({p.main.exe.string()}, env);
    const auto frame = run.wait_for("test hook: first frame", kReadyLimit);
    if (!frame) {
        failed("the catalog page's start", run);
        return kNaN;
    }
    std::this_thread::sleep_until(*frame + 10s);
    if (run.err().find("catalog feed:") != std::string::npos) {
        failed("the catalog feed", run);
        return kNaN;
    }
    return benchprobe::resident_mb(run.pid());
}

// ---- Dictations ----------------------------------------------------------------------------

struct Dictations {
    double idle_mb = kNaN;
    std::vector<double> after_mb;            // resident memory after each short dictation
    std::vector<double> release_to_text_ms;  // from the key's release to the text in the window
    double long_before_mb = kNaN, long_release_mb = kNaN, long_peak_mb = kNaN, long_kept_mb = kNaN;
};

// The user's hands and voice: Ctrl+Space held through XTest while a file plays into the
// microphone, then let go; the text arrives in the X test window.
class Speaker {
  public:
    Speaker(WatchedProgram& run, testutil::X11TestClient& window, std::string sink)
        : run_(run), window_(window), sink_(std::move(sink)) {}

    bool press() {
        const std::size_t before = run_.count("recording: mode ");
        return keys_.down(kCtrl) && keys_.down(kSpace) &&
               run_.wait_for_count("recording: mode ", before + 1, 10s);
    }
    // Plays `wav` into the microphone; returns once it has been played.
    bool play(const fs::path& wav, std::chrono::seconds limit) {
        std::vector<std::string> argv{"/usr/bin/paplay"};
        if (!sink_.empty()) argv.push_back("--device=" + sink_);
        argv.push_back(wav.string());
        const pid_t player = testutil::spawn(argv);
        return player > 0 && testutil::ended_within(player, limit);
    }
    bool release(std::chrono::seconds limit) {
        keys_.up(kSpace);
        const auto released = std::chrono::steady_clock::now();
        keys_.up(kCtrl);
        const bool pasted =
            window_.wait_for("paste ", int(std::chrono::milliseconds(limit).count())).has_value();
        last_release_to_text_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released)
                .count();
        return pasted;
    }
    double last_release_to_text_ms = kNaN;

  private:
    WatchedProgram& run_;
    testutil::X11TestClient& window_;
    std::string sink_;
    testutil::XTestTyper keys_;
};

// `seconds` of a spoken sentence with 0.8 s pauses, written as a WAV file.
bool write_speech(const fs::path& wav, double seconds) {
    const auto& sentence = speechutil::test_sentence();
    if (sentence.empty()) return false;
    const auto n = std::size_t(seconds * 16000);
    std::vector<float> s;
    s.reserve(n + sentence.size() + 12800);
    while (s.size() < n) {
        s.insert(s.end(), sentence.begin(), sentence.end());
        s.insert(s.end(), 12800, 0.0f);
    }
    s.resize(n);
    return !qorv::write_wav(wav, s);
}

Dictations measure_dictations(Programs& p, const std::string& sink, const Options& o,
                              const fs::path& work) {
    Dictations d;
    const fs::path shortwav = work / "short.wav", longwav = work / "long.wav";
    if (!speechutil::make_speech_wav("Dzień dobry, to jest próba dyktowania.", shortwav) ||
        !write_speech(longwav, o.long_s)) {
        note("espeak-ng or sox failed; no dictations");
        return d;
    }
    p.set_up(true, 0);
    testutil::X11TestClient window({}, QORV_BENCH_X11_CLIENT);
    auto run = p.start_program(true);
    if (!window.wait_for("ready", 10000) || !program_ready(*run, true)) {
        failed("the start for dictations", *run);
        return d;
    }
    const pid_t pid = run->pid();
    std::this_thread::sleep_until(run->started() + kStartBehind);
    d.idle_mb = benchprobe::resident_mb(pid);
    Speaker speaker(*run, window, sink);
    for (int i = 0; i < o.dictations; ++i) {
        if (!speaker.press() || !speaker.play(shortwav, 30s) || !speaker.release(60s)) {
            failed("dictation " + std::to_string(i + 1), *run);
            return d;
        }
        d.release_to_text_ms.push_back(speaker.last_release_to_text_ms);
        std::this_thread::sleep_for(kAfterDictation);
        d.after_mb.push_back(benchprobe::resident_mb(pid));
        note("dictation " + std::to_string(i + 1) + ": " + std::to_string(d.after_mb.back()) +
             " MB");
    }
    // The long one, after the short ones: what the first dictations add once is behind.
    d.long_before_mb = benchprobe::resident_mb(pid);
    benchprobe::reset_peak(pid);
    const auto played = std::chrono::seconds(long(o.long_s) + 60);
    if (!speaker.press() || !speaker.play(longwav, played)) {
        failed("the long dictation", *run);
        return d;
    }
    d.long_release_mb = benchprobe::resident_mb(pid);
    if (!speaker.release(played)) {
        failed("the long dictation's paste", *run);
        return d;
    }
    std::this_thread::sleep_for(kAfterDictation);
    d.long_peak_mb = benchprobe::status_mb(pid, "VmHWM:");
    d.long_kept_mb = benchprobe::resident_mb(pid);
    return d;
}

// ---- --bench -------------------------------------------------------------------------------

struct BenchPass {
    double program_ms = kNaN;  // the first file's whole pass
    double bare_cold_ms = kNaN, bare_warm_ms = kNaN;
};

BenchPass measure_bench(const Programs& p, const fs::path& recs, const fs::path& work) {
    BenchPass b;
    const fs::path out = work / "bench-out.txt";
    auto r = testutil::run_process({p.whisper.exe.string(), "--bench", recs.string()},
                                   Programs::env(p.whisper), out);
    std::smatch m;
    std::string text = testutil::read_file(out);
    if (std::regex_search(text, m, std::regex(R"(\| whole (\d+) ms)")))
        b.program_ms = std::stod(m[1]);
    else
        note("--bench gave no figure (status " + std::to_string(r.status) + "): " + text + r.err);
    r = testutil::run_process(
        {QORV_BENCH_BARE_ENGINE, benchenv::engine_dir().string(),
         (p.whisper.data / "models/asr/parakeet-v3").string(), (recs / "first.wav").string(), "4"},
        {}, out);
    text = testutil::read_file(out);
    if (std::regex_search(text, m, std::regex(R"(cold ([\d.]+) warm ([\d.]+))"))) {
        b.bare_cold_ms = std::stod(m[1]);
        b.bare_warm_ms = std::stod(m[2]);
    } else {
        note("the bare engine gave no figure: " + text + r.err);
    }
    return b;
}

// ---- The table -----------------------------------------------------------------------------

struct Spread {
    double median = kNaN, min = kNaN, max = kNaN;
};

Spread spread(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

std::string figure(const Spread& s, int decimals) {
    if (std::isnan(s.median)) return "failed";
    char buf[96];
    if (s.min == s.max)
        std::snprintf(buf, sizeof buf, "%.*f", decimals, s.median);
    else
        std::snprintf(buf, sizeof buf, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.min,
                      decimals, s.max);
    return buf;
}

// A goal on the program's figure, or on its ratio to the reference, and what it would take
// where it is not met.
struct Goal {
    std::string text;
    double limit = kNaN;  // none when NaN
    bool on_ratio = false;
    std::string would_take;
};

Goal at_most(double limit, const std::string& text, std::string take = {}) {
    return {text, limit, false, std::move(take)};
}
Goal ratio_at_most(double limit, const std::string& text, std::string take = {}) {
    return {text, limit, true, std::move(take)};
}
Goal no_goal() { return {"-"}; }

std::vector<std::string> unmet;  // "measure: what it would take", for the closing note

void row(const std::string& measure, const std::vector<double>& program,
         const std::string& ref_name, const std::vector<double>& reference, const Goal& goal,
         int decimals = 1) {
    const Spread a = spread(program), b = spread(reference);
    const bool has_ref = !reference.empty();
    std::string ratio = "-";
    double r = kNaN;
    if (has_ref && !std::isnan(a.median) && !std::isnan(b.median) && b.median > 0) {
        r = a.median / b.median;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fx", r);
        ratio = buf;
    }
    const double judged = goal.on_ratio ? r : a.median;
    const std::string met = std::isnan(goal.limit) || std::isnan(judged) ? "-"
                            : judged <= goal.limit                       ? "yes"
                                                                         : "NO";
    const std::string ref = has_ref ? figure(b, decimals) + " " + ref_name : "-";
    std::printf("%-52s %-24s %-34s %-8s %-20s %s\n", measure.c_str(), figure(a, decimals).c_str(),
                ref.c_str(), ratio.c_str(), goal.text.c_str(), met.c_str());
    if (met == "NO" && !goal.would_take.empty()) {
        std::printf("%-52s   would take: %s\n", "", goal.would_take.c_str());
        unmet.push_back(measure + ": " + goal.would_take);
    }
}

template <class T, class F>
std::vector<double> column(const std::vector<T>& runs, F field) {
    std::vector<double> out;
    for (const auto& r : runs) out.push_back(field(r));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: idle_bench [--window S] [--rounds N] [--dictations N (>= 2)] "
                     "[--long S] [--whisper MODEL_DIR] [--parts idle,start,catalog,dict,bench]\n");
        return 2;
    }
    const Options& o = *options;
    if (!testutil::have_display()) {
        std::fprintf(stderr, "idle_bench: needs an X display (DISPLAY); see scripts/idle-bench\n");
        return 1;
    }
    if (!std::getenv("QORV_VOICE_EXE")) setenv("QORV_VOICE_EXE", QORV_BENCH_PROGRAM, 1);
    // The sound server's set-up prints what pactl says; the table alone goes to stdout.
    std::optional<testutil::PrivateSoundServer> sound;
    {
        fflush(stdout);
        const int kept = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        sound.emplace();
        dup2(kept, 1);
        close(kept);
        close(null);
    }
    if (sound->sink().empty())
        note("a sound server already runs: its own default source is the microphone");
    testutil::TempDir work;
    Programs p(o.whisper);
    const fs::path recs = work / "recs";
    fs::create_directories(recs);
    if (!write_speech(recs / "first.wav", 5.0)) note("espeak-ng or sox failed");

    // The first start of each copy writes the engine files; not measured.
    note("first starts");
    p.set_up(true, 0);
    if (auto run = p.start_program(true); !program_ready(*run, true))
        failed("the first start", *run);
    (void)testutil::run_process({p.whisper.exe.string(), "--bench", recs.string()},
                                Programs::env(p.whisper), work / "first-bench.txt");

    std::vector<Idle> idle_on, idle_off, idle_bare, idle_recorder;
    std::vector<Start> start_empty, start_history, start_bare, start_no_detector;
    std::vector<BenchPass> bench;
    std::vector<double> catalog_long, catalog_short;
    for (int round = 1; round <= o.rounds; ++round) {
        const std::string of = "round " + std::to_string(round) + "/" + std::to_string(o.rounds);
        if (o.runs("idle")) {
            note(of + ": idle, standby on / bare window / standby off / parec");
            sound->use(testutil::PrivateSoundServer::Microphone::Quiet);
            idle_on.push_back(idle_program(p, true, o.window_s));
            idle_bare.push_back(idle_minimal(p, o.window_s));
            idle_off.push_back(idle_program(p, false, o.window_s));
            idle_recorder.push_back(idle_parec(o.window_s));
            sound->use(testutil::PrivateSoundServer::Microphone::HearsTheSink);
        }
        if (o.runs("start")) {
            note(of + ": start, empty history / bare window / 100,000 entries / no detector");
            p.set_up(true, 0);
            start_empty.push_back(measure_start(p.start_program(false), true));
            start_bare.push_back(measure_start(p.start_minimal(false), true));
            p.set_up(true, kHistoryEntries);
            start_history.push_back(measure_start(p.start_program(false), false, true));
            p.set_up(true, 0, false);
            start_no_detector.push_back(measure_start(p.start_program(false), true));
            p.set_up(true, 0);
        }
        if (o.runs("catalog")) {
            note(of + ": the catalog page, 1,000 entries / 19 entries");
            catalog_long.push_back(catalog_page_rss(p, 1000));
            catalog_short.push_back(catalog_page_rss(p, 19));
        }
        if (o.runs("bench")) {
            note(of + ": --bench / the bare engine");
            for (int i = 0; i < kBenchPairs; ++i)
                bench.push_back(measure_bench(p, recs, work.path()));
        }
    }
    Dictations d;
    if (o.runs("dict")) {
        note("dictations");
        d = measure_dictations(p, sound->sink(), o, work.path());
    }

    std::printf(
        "\nidle_bench: %d round(s), idle window %.0f s, %d dictations, a %.0f s dictation, "
        "--bench on %s\n",
        o.rounds, o.window_s, o.dictations, o.long_s,
        o.whisper.empty() ? "the Whisper-kind fixture" : o.whisper.c_str());
    std::printf("%-52s %-24s %-34s %-8s %-20s %s\n", "measure", "program", "reference", "ratio",
                "goal", "met");
    if (o.runs("idle")) {
        auto cpu = [](const Idle& i) { return i.cpu_pct; };
        auto wake = [](const Idle& i) { return i.wakeups; };
        const std::string parec =
            "parec at " + std::to_string(qorv::kStandbyBufferTime.count()) + " ms";
        row("idle CPU, standby on (% of a core)", column(idle_on, cpu), "bare",
            column(idle_bare, cpu),
            at_most(0.25, "<= 0.25 %",
                    "the sound server's thread costs most of it (see parec's row): the same "
                    "as there, or a busy machine's preemptions that make each wake-up dearer"),
            3);
        row("idle CPU, standby on, against parec (% of a core)", column(idle_on, cpu), parec,
            column(idle_recorder, cpu),
            ratio_at_most(1.0, "<= 1x",
                          "the sound server's thread costs most of it, about 1 ms of CPU per "
                          "standby fragment against parec's 0.3 ms: what callgrind on that "
                          "thread finds (libpulse's handling of each block, or the per-sample "
                          "resampler and ring, which a 16 kHz fragment could skip) made cheaper"),
            3);
        row("idle CPU, standby off (% of a core)", column(idle_off, cpu), "bare",
            column(idle_bare, cpu), at_most(0.05, "<= 0.05 %"), 3);
        row("wake-ups per second, standby on", column(idle_on, wake), parec,
            column(idle_recorder, wake),
            at_most(5, "<= 5",
                    "the sound server's thread wakes about once a fragment and the stream watch "
                    "once a second: a longer standby fragment (400 ms), which leaves less room "
                    "within the stream watch's 1 s for a fragment late on a busy machine"));
        row("  context switches per second with preemptions",
            column(idle_on, [](const Idle& i) { return i.switches; }), parec,
            column(idle_recorder, [](const Idle& i) { return i.switches; }), no_goal());
        row("wake-ups per second, standby off", column(idle_off, wake), "bare",
            column(idle_bare, wake), at_most(5, "<= 5"));
    }
    if (o.runs("start")) {
        auto rss = [](const Start& s) { return s.rss_mb; };
        auto frame = [](const Start& s) { return s.first_frame_ms; };
        auto page = [](const Start& s) { return s.page_ms; };
        auto readable = [](const Start& s) { return s.readable_ms; };
        auto rows = [](const Start& s) { return s.rows_ms; };
        row("RSS 10 s after the first frame (MB)", column(start_empty, rss), "bare",
            column(start_bare, rss),
            ratio_at_most(2, "<= 2x",
                          "the speech engine's libraries and heap (some 25 MB with the tiny "
                          "model) loaded at the first press instead of at the start, which makes "
                          "the first dictation slower"));
        std::vector<double> detector;
        for (std::size_t i = 0; i < std::min(start_empty.size(), start_no_detector.size()); ++i)
            detector.push_back(start_empty[i].rss_mb - start_no_detector[i].rss_mb);
        row("  of which the voice detector kept (MB)", detector, "", {}, no_goal());
        row("start -> first frame, the hook's (ms)", column(start_empty, frame), "bare",
            column(start_bare, frame), no_goal(), 0);
        row("start -> first frame showing the page (ms)", column(start_empty, page), "bare",
            column(start_bare, page), ratio_at_most(2, "<= 2x"), 0);
        row("start -> page readable, texts at half contrast (ms)", column(start_empty, readable),
            "bare, content", column(start_bare, page),
            ratio_at_most(2, "<= 2x",
                          "the main window's shell made cheaper: without the page it takes "
                          "some 60 ms to make (the sidebar's icons and the QML modules it "
                          "imports), the page 30-45 ms, the first frame of both windows 40 ms"),
            0);
        row("processor time by the page readable, all threads (ms)",
            column(start_empty, [](const Start& s) { return s.cpu_readable_ms; }), "bare",
            column(start_bare, [](const Start& s) { return s.cpu_readable_ms; }),
            ratio_at_most(2, "<= 2x"), 0);
        row("  from then to 10 s after the page: model load, no spin (ms)",
            column(start_empty, [](const Start& s) { return s.cpu_after_ms; }), "bare",
            column(start_bare, [](const Start& s) { return s.cpu_after_ms; }), no_goal(), 0);
        row("  threads 10 s after the page (no engine pool)",
            column(start_empty, [](const Start& s) { return s.threads; }), "bare",
            column(start_bare, [](const Start& s) { return s.threads; }), no_goal(), 0);
        row("100,000-entry history: start -> first frame (ms)", column(start_history, frame),
            "empty", column(start_empty, frame), ratio_at_most(1.2, "<= 1.2x"), 0);
        row("100,000-entry history: start -> page shown (ms)", column(start_history, page), "empty",
            column(start_empty, page), ratio_at_most(1.2, "<= 1.2x"), 0);
        row("100,000-entry history: start -> rows shown (ms)", column(start_history, rows),
            "empty, readable", column(start_empty, readable),
            ratio_at_most(1.5, "<= 1.5x",
                          "the history read in pages, newest first, the first screenful's rows "
                          "handed to the page before the rest is parsed and its figures summed"),
            0);
    }
    if (o.runs("catalog"))
        row("catalog page, 1,000-entry feed: RSS 10 s after (MB)", catalog_long, "19 entries",
            catalog_short, ratio_at_most(1.2, "<= 1.2x"));
    if (o.runs("dict")) {
        const double base = d.idle_mb;
        auto after = [&](std::size_t i) {
            return std::vector<double>{i < d.after_mb.size() ? d.after_mb[i] - base : kNaN};
        };
        const std::string press_take =
            "what a dictation keeps after it: the speech engine's per-stream buffers, the "
            "history's new rows and models; a heap trimmed after each";
        // Today's figure is the goal's yardstick: the same row from the build before a change.
        row("key release -> text in the window (ms)", d.release_to_text_ms, "", {}, no_goal());
        // The first one raises the recogniser from one thread to its count while it records.
        row("  the first dictation's (ms)",
            {d.release_to_text_ms.empty() ? kNaN : d.release_to_text_ms.front()}, "the others",
            d.release_to_text_ms.size() > 1
                ? std::vector<double>(d.release_to_text_ms.begin() + 1, d.release_to_text_ms.end())
                : std::vector<double>{},
            ratio_at_most(1.2, "<= 1.2x the others"), 0);
        row("RSS when idle before dictations (MB)", {base}, "", {}, no_goal());
        row("RSS over idle after dictation 1 (MB)", after(0), "", {},
            at_most(2, "<= +2 MB", press_take));
        row("RSS over idle after dictation 2 (MB)", after(1), "", {},
            at_most(2, "<= +2 MB", press_take));
        row("RSS over idle after dictation " + std::to_string(o.dictations) + " (MB)",
            after(std::size_t(o.dictations) - 1), "", {}, at_most(2, "<= +2 MB", press_take));
        const double raw_mb = o.long_s * 16000 * 4 / (1024.0 * 1024.0);
        const double before = d.long_before_mb;
        char raw_name[48];
        std::snprintf(raw_name, sizeof raw_name, "raw (%.0f s x 16 kHz x 4 B)", o.long_s);
        row("long dictation: RSS at release over before (MB)", {d.long_release_mb - before},
            raw_name, {raw_mb}, no_goal());
        row("long dictation: peak over before (MB)", {d.long_peak_mb - before}, raw_name, {raw_mb},
            ratio_at_most(1.2, "<= 1.2x raw",
                          "the processing reading the recording where it lies instead of a "
                          "trimmed or resampled copy, and the WAV file written from the blocks"));
        row("long dictation: kept afterwards (MB)", {d.long_kept_mb - before}, "", {},
            at_most(5, "<= +5 MB"));
    }
    if (o.runs("bench")) {
        row("--bench, Whisper kind, first file (ms)",
            column(bench, [](const BenchPass& b) { return b.program_ms; }), "bare engine",
            column(bench, [](const BenchPass& b) { return b.bare_warm_ms; }),
            ratio_at_most(1.1, "<= 1.1x"), 0);
        row("  the bare engine's first pass, cold (ms)",
            column(bench, [](const BenchPass& b) { return b.bare_cold_ms; }), "", {}, no_goal(), 0);
    }
    std::printf(
        "\nMB = 2^20 bytes; [least-most] of the rounds (--bench: %d pairs a round). Idle: "
        "hidden start, a %.0f s window from %lld s after the start.\n",
        kBenchPairs, o.window_s, static_cast<long long>(kStartBehind.count()));
    std::printf(
        "Readable: the first read of the window with half the ink (differences from its "
        "background) it shows %lld s after its page came.\n",
        static_cast<long long>(kPageSettled.count()));
    if (unmet.empty()) {
        std::printf("Every goal with a figure is met.\n");
    } else {
        std::printf("Goals not met, and what they would take:\n");
        for (const auto& u : unmet) std::printf("  - %s\n", u.c_str());
    }
    return 0;
}
