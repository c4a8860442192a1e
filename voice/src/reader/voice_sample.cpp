/*
 * Gets a voice's sample from its address to the player. listen_sample_step runs first: it stops
 * what is playing and decides whether a thread should start. voice_sample_thread then takes the
 * decoded sound from app.voice_samples, or downloads and decodes it, and plays it while the UI
 * keeps the voice marked. Failures carry a technical cause for the log under a Polish message,
 * which reaches the user through catalog_notes.
 */
#include "reader/voice_sample.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/wav.h"
#include "net/failure_text.h"
#include "net/http.h"
#include "log.h"

namespace qorv {

namespace {

// A read-only byte buffer as libsndfile's virtual file.
struct MemoryFile {
    // Borrowed, not copied: the bytes must outlive the SNDFILE that reads them.
    std::string_view bytes;
    // Stays between 0 and bytes.size(): mem_seek refuses other targets and mem_read stops at the
    // end.
    sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) { return static_cast<MemoryFile*>(user)->bytes.size(); }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR   ? m->pos
                      : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes.size())
                                           : 0;
    const sf_count_t to = base + offset;
    // The end itself is a valid position. With 100 bytes, SEEK_END and -10 gives 90, while
    // SEEK_END and 1 gives 101, which is refused and leaves pos as it was.
    if (to < 0 || to > static_cast<sf_count_t>(m->bytes.size())) return -1;
    m->pos = to;
    return m->pos;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t left = static_cast<sf_count_t>(m->bytes.size()) - m->pos;
    // A read past the end is shortened: with 100 bytes and pos 90, a request for 64 returns 10,
    // and the next one returns 0, which libsndfile takes as the end of the file.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

// Fills its place in the callback table; the file is opened with SFM_READ, so there is nothing to
// write.
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

// libsndfile opens many more formats than these. Its format number holds the container and the
// sample coding together, so each is masked out: a WAV passes only with a coding listed here
// (A-law, for one, is refused), an MPEG file with any.
bool accepted_format(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
        switch (sub) {
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_PCM_24:
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:
                return true;
            default:
                return false;
        }
    }
    return major == SF_FORMAT_MPEG;
}

std::string format_name(SNDFILE* f, int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    // The command takes the container number in info.format and fills in the name; 0 means
    // success.
    if (sf_command(f, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "unknown";
}

// "OGG (OGG Container format)" is shown as "OGG": the rest is the library's description.
std::string short_format_name(const std::string& name) { return name.substr(0, name.find(" (")); }

// Said on the card after "Nie pobrałem próbki: "; the library's words are the cause.
constexpr const char* kNotSoundText =
    "serwer przysłał plik, który nie jest dźwiękiem, spróbuj później";
constexpr const char* kDamagedSoundText = "plik próbki jest uszkodzony, spróbuj później";
// Followed by what is wrong with the file.
constexpr const char* kDamagedSampleText = "próbka jest uszkodzona: ";
constexpr const char* kTryAgainText = ", kliknij „Posłuchaj”, żeby spróbować ponownie";

Error fetch_error(const http::Result& r) {
    // The whole chain becomes the cause under the new message, so the log keeps the details while
    // the user reads the hint to click again.
    Error e = transfer_error(r);
    // A cut or a silent server is worth another click at once.
    if (e.message() == kConnectionCutText || e.message() == kStalledText)
        return Error(e.chain()).context(e.message() + kTryAgainText);
    return e;
}

}  // namespace

Result<DecodedSound> decode_voice_sample(std::string_view bytes) {
    // A WAV header that lies is refused before the decoder sizes anything from it. A body cut at
    // the cap is only the start of its file.
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             bytes.size());
    if (auto lie = implausible_wav_header(raw, bytes.size() < kSampleBodyCap))
        return Error(lie->message).context(std::string(kDamagedSampleText) + lie->said);
    MemoryFile mem{bytes, 0};
    SF_VIRTUAL_IO io{&mem_length, &mem_seek, &mem_read, &mem_write, &mem_tell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mem);
    // There is no handle after a failed open, and sf_strerror(nullptr) gives the reason of that
    // failure.
    if (!f) return Error(sf_strerror(nullptr)).context(kNotSoundText);
    // Closes the handle on every return below. It is declared after mem and io, so it is destroyed
    // before them and sf_close still has the buffer.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{f};
    if (!accepted_format(info.format)) {
        const std::string name = format_name(f, info.format);
        return Error("unsupported audio format: " + name + " (only WAV and MP3 are played)")
            .context("próbka jest w formacie " + short_format_name(name) +
                     ", a odtwarzam tylko WAV i MP3");
    }
    if (info.samplerate <= 0)
        return Error("the audio file gives no sample rate").context(kDamagedSoundText);
    // At least 1, because the mixing loop steps by this number and divides by it.
    const int channels = info.channels > 0 ? info.channels : 1;
    // What the decoder found in any format (an MP3's frames too), before a buffer is sized.
    if (auto lie = implausible_sound(std::uint32_t(info.samplerate), std::uint32_t(channels)))
        return Error(lie->message).context(std::string(kDamagedSampleText) + lie->said);

    std::vector<short> interleaved;
    // sf_read_short needs a count that is a multiple of the channels; stereo gets 8192 shorts,
    // which is 4096 frames.
    std::vector<short> block(4096 * static_cast<std::size_t>(channels));
    for (;;) {
        const sf_count_t got =
            sf_read_short(f, block.data(), static_cast<sf_count_t>(block.size()));
        if (got <= 0) break;
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + got);
    }
    // The loop ends the same way at the end of the file and on a decoding error. sf_error tells
    // them apart, and a file that broke off with an error is refused whole.
    if (sf_error(f) != SF_ERR_NO_ERROR) return Error(sf_strerror(f)).context(kDamagedSoundText);

    DecodedSound out;
    out.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    // The extra one leaves room for a short last frame: 1001 shorts in stereo make 500 full frames
    // and one more.
    out.samples.reserve(interleaved.size() / channels + 1);
    for (std::size_t i = 0; i < interleaved.size(); i += channels) {
        const std::size_t end = std::min(interleaved.size(), i + channels);
        float sum = 0.0f;
        // Scales 16-bit values to the range -1 to 1. A stereo frame of 16384 and -8192 sums to 0.5
        // - 0.25 = 0.25 and is stored as 0.125; a lone last 16384 becomes 0.5 / 2 = 0.25.
        for (std::size_t k = i; k < end; ++k) sum += interleaved[k] * (1.0f / 32768.0f);
        out.samples.push_back(sum / static_cast<float>(channels));
    }
    return out;
}

Result<std::string> fetch_voice_sample(const std::string& url) {
    http::Request req;
    req.url = url;
    req.total_timeout = std::chrono::seconds(20);
    req.max_redirects = 5;
    req.use_proxy = false;
    req.decompress = true;
    req.body_cap = 0;
    req.offline_message = kSampleOffline;

    std::string body;
    bool cut = false;
    http::StreamHandlers h;
    h.on_data = [&](const char* data, std::size_t size) {
        // The body never grows past the cap, so this subtraction cannot wrap. With 7,999,000 bytes
        // held and 1,500 arriving, room is 1,000: that much is appended and the transfer ends.
        const std::size_t room = kSampleBodyCap - body.size();
        body.append(data, std::min(size, room));
        if (size >= room) {
            cut = true;  // the rest is not read
            return false;
        }
        return true;
    };
    auto r = http::stream(req, h);
    // Returning false from on_data ends the transfer as Cancelled. With cut set, that is the
    // expected end of a long body and its start is returned; other errors are failures.
    if (!r && !(cut && r.error->kind == http::ErrorKind::Cancelled)) return fetch_error(r);
    return body;
}

void voice_sample_thread(AppState& app, const VoiceSampleUi& ui, const std::string& voice_id,
                         const std::string& url, SampleWaits waits) {
    // Holds a copy of the cached sound, so the cache is not locked during the download or the
    // playback.
    std::optional<DecodedSound> sound;
    {
        auto cache = app.voice_samples.lock();
        if (auto it = cache->find(voice_id); it != cache->end()) sound = it->second;
    }
    if (!sound) {
        auto failed = [&](const Error& e) {
            qlog::error(kReaderLogTarget, "sample {}: {}", voice_id, e.chain());
            // Offline switched on meanwhile: its own message says it all.
            (*app.catalog_notes.lock())[voice_id] =
                e.message() == kSampleOffline ? e.message() : kSampleFailedPrefix + e.message();
            // Comes after the note is stored, so the rebuilt rows can show it.
            if (ui.refresh_catalog) ui.refresh_catalog();
            if (ui.clear_sample_mark) ui.clear_sample_mark(voice_id);
        };
        auto body = fetch_voice_sample(url);
        if (!body) return failed(body.error());
        auto decoded = decode_voice_sample(body.value());
        if (!decoded) return failed(decoded.error());
        // Only a decoded sound reaches the cache, so after a failure the next attempt downloads
        // again.
        sound = std::move(decoded.value());
        (*app.voice_samples.lock())[voice_id] = *sound;
    }

    // Asked afresh each time, since the user may have picked another voice during the download.
    // Without a still_marked callback the answer is no and nothing is played.
    const auto marked = [&] { return ui.still_marked && ui.still_marked(voice_id); };
    if (marked()) {
        // A player that cannot start is not the user's concern here: no message.
        (void)play_samples(app.reader_state, sound->samples, sound->sample_rate);
        // Gives the player time to start before is_playing is first asked. When the mark goes, the
        // loop below just ends; it sends no stop itself.
        std::this_thread::sleep_for(waits.first);
        while (is_playing(app.reader_state) && marked()) std::this_thread::sleep_for(waits.poll);
    }
    if (ui.clear_sample_mark) ui.clear_sample_mark(voice_id);
}

ListenStep listen_sample_step(AppState& app, const std::string& marked,
                              const std::string& voice_id) {
    // Comes before every decision, so a click on another voice also silences the current one, and
    // a refused click leaves silence.
    stop_reading(app.reader_state);
    if (marked == voice_id) return ListenStep::Stopped;
    const bool offline = app.settings.lock()->offline;
    // Offline refuses only what would need the network: a sample already in the cache still plays.
    if (offline && !app.voice_samples.lock()->count(voice_id)) {
        (*app.catalog_notes.lock())[voice_id] = kSampleOffline;
        return ListenStep::OfflineRefused;
    }
    return ListenStep::Start;
}

}  // namespace qorv
