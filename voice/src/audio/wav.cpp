/*
 * Turns WAV bytes into float samples and float samples into 16-bit mono WAV. For reading,
 * load_wav() fetches the whole file and parse_wav() finds the data with read_header(), has
 * implausible() check the header's claims, and converts the values. For writing, encode_wav() and
 * write_wav() share the same header and sample encoders, the first into memory, the second in
 * chunks to a file. Failures come back as a WavError: a technical message and, in some cases, a
 * short Polish text in `said`.
 */
#include "audio/wav.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qorv {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The sub-format GUID of the extensible header is the format tag followed by these bytes.
constexpr std::array<unsigned char, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr const char* kShortRead = "Failed to read enough bytes.";
constexpr const char* kCannotOpenSaid = "nie mogę otworzyć pliku";

// On Windows a path holds wide characters, so the wide call opens any name without conversion. The
// "b" keeps text mode from altering bytes that look like line ends.
std::FILE* open_file(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

// Little-endian cursor over the file's bytes.
class Reader {
  public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - pos_; }
    std::size_t pos() const { return pos_; }
    // Copies all `n` bytes or none: on a short read the position stays where it was. As pos_ never
    // passes the end, left() cannot wrap around.
    bool take(void* out, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool u16(std::uint16_t& v) {
        unsigned char b[2];
        if (!take(b, 2)) return false;
        // Built byte by byte, so the host's own byte order does not matter: 0x80 0x3E gives 0x3E80
        // = 16000.
        v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(std::uint32_t& v) {
        unsigned char b[4];
        if (!take(b, 4)) return false;
        // Widened before the shift: a byte promoted to a signed int and moved up by 24 bits could
        // reach the sign bit.
        v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool tag(std::array<char, 4>& t) { return take(t.data(), 4); }
    bool skip(std::size_t n) {
        if (left() < n) return false;
        pos_ += n;
        return true;
    }
    std::span<const unsigned char> rest() const { return bytes_.subspan(pos_); }

  private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

bool is_tag(const std::array<char, 4>& t, const char* want) {
    return std::memcmp(t.data(), want, 4) == 0;
}

struct Format {
    bool pcm = false;  // integer PCM; otherwise float
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // Bytes of one frame, all channels together: 4 for 16-bit stereo.
    std::uint16_t block_align = 0;
    std::uint16_t container_bits = 0;  // bits each sample occupies
    std::uint16_t valid_bits = 0;      // bits that carry the value
};

// Leaves `said` empty; parse_wav() fills it in for header errors.
WavError fail(std::string message) { return WavError{std::move(message), {}}; }

// Expects the reader just behind the chunk's size field and, on success, leaves it at the next
// chunk. The format returned has non-zero channels and block_align, which later divisions rely on.
std::variant<Format, WavError> read_fmt(Reader& r, std::uint32_t size) {
    if (size < 16) return fail("invalid fmt chunk size");
    const std::size_t start = r.pos();
    std::uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
    std::uint32_t rate = 0, byte_rate = 0;
    // The byte rate is read only to get past it; it is not compared with the other fields.
    if (!r.u16(tag) || !r.u16(channels) || !r.u32(rate) || !r.u32(byte_rate) ||
        !r.u16(block_align) || !r.u16(bits))
        return fail(kShortRead);

    Format f;
    f.channels = channels;
    f.sample_rate = rate;
    f.block_align = block_align;
    f.container_bits = bits;
    f.valid_bits = bits;

    if (tag == kFormatPcm || tag == kFormatFloat) {
        // 16 bytes, or 18 and more with the extra-size field; 17 is no known layout.
        if (size == 17) return fail("unexpected fmt chunk size");
        f.pcm = tag == kFormatPcm;
    } else if (tag == kFormatExtensible) {
        // The 16 basic bytes, the 2-byte extra size and 22 bytes of extension: valid bits 2,
        // channel mask 4, GUID 16.
        if (size < 40) return fail("unexpected fmt chunk size");
        std::uint16_t extra = 0, valid = 0;
        std::uint32_t mask = 0;
        std::array<unsigned char, 16> guid{};
        if (!r.u16(extra) || !r.u16(valid) || !r.u32(mask) || !r.take(guid.data(), guid.size()))
            return fail(kShortRead);
        if (extra < 22) return fail("inconsistent fmt chunk");
        // The real format tag sits in the GUID's first two bytes, low byte first: 01 00 is integer
        // PCM.
        const unsigned sub = guid[0] | (guid[1] << 8);
        if (!std::equal(kGuidTail.begin(), kGuidTail.end(), guid.begin() + 2) ||
            (sub != kFormatPcm && sub != kFormatFloat))
            return fail("unsupported sub-format in extensible fmt chunk");
        f.pcm = sub == kFormatPcm;
        // May be smaller than the container, as with 24-bit values stored in 32 bits.
        f.valid_bits = valid;
    } else {
        return fail("unsupported format tag " + std::to_string(tag));
    }
    // The rest of the chunk (and the pad byte of an odd size) is not needed.
    const std::size_t used = r.pos() - start;
    // The size checks above ensure that `size` is at least `used`, so the difference cannot wrap.
    // A plain chunk of 18 bytes has 16 used and skips 2; one of 19 skips 3 and the pad byte.
    if (!r.skip(size - used + (size & 1u))) return fail(kShortRead);

    // Tested first because the channel count is a divisor below.
    if (f.channels == 0) return fail("file contains zero channels");
    if (f.container_bits == 0 || f.valid_bits == 0) return fail("bits per sample is 0");
    if (f.container_bits % 8 != 0) return fail("bits per sample is not a multiple of 8");
    if (f.block_align == 0 || f.block_align % f.channels != 0)
        return fail("inconsistent fmt chunk");
    // For 16-bit stereo, 4 / 2 = 2 bytes per sample, which must match the 16 bits declared.
    const unsigned sample_bytes = f.block_align / f.channels;
    if (f.valid_bits > sample_bytes * 8u || f.container_bits > sample_bytes * 8u)
        return fail("sample bits exceeds size of sample");
    // Catches what the test above lets through: 24 bits declared in 4-byte samples do not exceed
    // 32, but do not fill them either.
    if (f.container_bits != sample_bytes * 8u) return fail("inconsistent fmt chunk");
    if (!f.pcm && f.container_bits != 32 && f.container_bits != 64)
        return fail("inconsistent fmt chunk");
    return f;
}

// The header up to the start of the data chunk's bytes.
struct Header {
    Format format;
    std::uint32_t data_size = 0;  // as the header says
    std::size_t data_at = 0;      // where the data's bytes begin
};

// Walks the chunks until the first data chunk; whatever follows that one is not looked at. Whether
// the data's bytes are really there is left to implausible(), so this also works on just the
// beginning of a file.
std::variant<Header, WavError> read_header(std::span<const unsigned char> bytes) {
    Reader r(bytes);
    std::array<char, 4> t{};
    if (!r.tag(t)) return fail(kShortRead);
    if (!is_tag(t, "RIFF")) return fail("no RIFF tag found");
    std::uint32_t riff_size = 0;
    if (!r.u32(riff_size)) return fail(kShortRead);
    if (!r.tag(t)) return fail(kShortRead);
    if (!is_tag(t, "WAVE")) return fail("no WAVE tag found");
    // 0 and 0xFFFFFFFF are what streaming writers leave when the length was never known.
    const bool riff_known = riff_size != 0 && riff_size != 0xFFFFFFFFu;
    // The RIFF size counts from behind its own field, hence the 8. The sum is made in 64 bits so
    // that a size near the 32-bit limit does not wrap to a small end.
    const std::uint64_t riff_end = 8ull + riff_size;

    std::optional<Format> format;
    for (;;) {
        if (r.left() == 0 && !format) return fail("missing fmt chunk");
        std::uint32_t size = 0;
        // Running out of bytes before any format was seen is told as the missing fmt chunk,
        // afterwards as a short read.
        if (!r.tag(t) || !r.u32(size)) return fail(format ? kShortRead : "missing fmt chunk");
        if (is_tag(t, "fmt ")) {
            auto f = read_fmt(r, size);
            if (auto* e = std::get_if<WavError>(&f)) return *e;
            format = std::get<Format>(f);
            continue;
        }
        if (is_tag(t, "data")) {
            if (!format) return fail("missing fmt chunk");
            // With a 44-byte header and a RIFF size of 32036 the end is 32044: data starting at 44
            // may claim 32000 bytes, and a larger claim is refused.
            if (riff_known && r.pos() + static_cast<std::uint64_t>(size) > riff_end)
                return fail("invalid data chunk length");
            if (size % format->block_align != 0)
                return fail("data chunk length is not a multiple of sample size");
            return Header{*format, size, r.pos()};
        }
        // Any other chunk (LIST, fact, cue...) is skipped with its pad byte.
        if (!r.skip(size + (size & 1u))) return fail(kShortRead);
    }
}

// Judges a header that was read without error. The length claim is compared only when `whole` is
// set, since the beginning of a file holds less than its data chunk says.
std::optional<WavError> implausible(const Header& h, std::size_t bytes, bool whole) {
    if (auto sound = implausible_sound(h.format.sample_rate, h.format.channels)) return sound;
    // Cannot wrap: data_at is a position the reader reached within these same bytes.
    const std::size_t held = bytes - h.data_at;
    if (whole && h.data_size > held)
        return WavError{"the data chunk claims " + std::to_string(h.data_size) +
                            " bytes, the file holds " + std::to_string(held) + " after it",
                        "plik jest ucięty"};
    return std::nullopt;
}

constexpr const char* kNotWavSaid = "uszkodzony plik WAV";

}  // namespace

// Both rate limits themselves pass. Zero channels pass here as well; for a WAV header read_fmt()
// has already refused them.
std::optional<WavError> implausible_sound(std::uint32_t rate, std::uint32_t channels) {
    if (rate < kLowestPlayableRate || rate > kHighestPlayableRate)
        return WavError{"a sample rate of " + std::to_string(rate) +
                            " Hz, which no sound device plays (" +
                            std::to_string(kLowestPlayableRate) + " to " +
                            std::to_string(kHighestPlayableRate) + " Hz)",
                        "błędna częstotliwość"};
    if (channels > kMostPlayableChannels)
        return WavError{std::to_string(channels) + " channels, more than a sound device plays (" +
                            std::to_string(kMostPlayableChannels) + ")",
                        "za dużo kanałów"};
    return std::nullopt;
}

// Gives nothing for bytes whose header cannot be read, too, so an empty result does not mean that
// they are a WAV file.
std::optional<WavError> implausible_wav_header(std::span<const unsigned char> bytes, bool whole) {
    auto header = read_header(bytes);
    if (auto* h = std::get_if<Header>(&header)) return implausible(*h, bytes.size(), whole);
    return std::nullopt;
}

std::variant<WavData, WavError> parse_wav(std::span<const unsigned char> bytes) {
    auto read = read_header(bytes);
    if (auto* e = std::get_if<WavError>(&read)) {
        // Header errors come with the technical message alone; those of implausible() bring their
        // own text and are returned unchanged.
        e->said = kNotWavSaid;
        return *e;
    }
    const Header& header = std::get<Header>(read);
    // Checked before anything is sized from the header.
    if (auto lie = implausible(header, bytes.size(), true)) return *lie;
    const Format& format = header.format;

    WavData out;
    out.sample_rate = format.sample_rate;
    // Float data and other sample widths are no error: the result carries the rate and no samples.
    if (!format.pcm || (format.container_bits != 16 && format.container_bits != 8)) return out;

    // Within bounds, because implausible() has refused a data size larger than what follows the
    // header.
    const std::span<const unsigned char> data = bytes.subspan(header.data_at, header.data_size);
    const std::size_t have = data.size();
    constexpr float kScale = 1.0f / 32768.0f;
    if (format.container_bits == 16) {
        out.samples.reserve(have / 2);
        for (std::size_t i = 0; i + 1 < have; i += 2) {
            // The cast restores the sign: bytes 00 40 are 16384 and become 0.5, bytes 00 80 are
            // -32768 and become -1.
            const auto v = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
            out.samples.push_back(static_cast<float>(v) * kScale);
        }
    } else {
        out.samples.reserve(have);
        for (std::size_t i = 0; i < have; ++i)
            out.samples.push_back(static_cast<float>(static_cast<int>(data[i]) - 128) * kScale);
    }
    return out;
}

std::variant<WavData, WavError> load_wav(const std::filesystem::path& path) {
    std::FILE* f = open_file(path, false);
    if (!f) return WavError{std::strerror(errno), kCannotOpenSaid};
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool bad = std::ferror(f) != 0;
    // Saved before fclose(), which may set errno itself.
    const int err = errno;
    std::fclose(f);
    if (bad) return WavError{std::strerror(err), kCannotOpenSaid};
    return parse_wav(bytes);
}

std::int16_t wav_sample_i16(float sample) {
    // Clamped first, since converting a float outside the target's range is undefined behaviour.
    // 0.5 gives 16383.5 and is stored as 16383; -1 gives -32767.
    const float c = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(c * 32767.0f);  // the cast truncates toward zero
}

namespace {

// The 44-byte header of a recording of `count` samples, into `out`.
void put_wav_header(std::vector<unsigned char>& out, std::size_t count, std::uint32_t sample_rate) {
    // Two bytes per sample: 16000 samples make 32000 here and 32036 in the RIFF size.
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(count * 2);
    auto put_tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(t[i]));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
    };
    put_tag("RIFF");
    // The header's 44 bytes less the RIFF tag and this field, which the size does not count.
    put32(36 + data_bytes);
    put_tag("WAVE");
    put_tag("fmt ");
    put32(16);
    put16(kFormatPcm);
    put16(1);
    put32(sample_rate);
    // Bytes per second: the rate times the 2 bytes of a mono 16-bit frame.
    put32(sample_rate * 2);
    put16(2);
    put16(16);
    put_tag("data");
    put32(data_bytes);
}

void put_wav_samples(std::vector<unsigned char>& out, std::span<const float> samples) {
    for (float s : samples) {
        // The unsigned type keeps the two's complement bits for the shift: -2 becomes 0xFFFE and
        // is written as FE FF.
        const auto v = static_cast<std::uint16_t>(wav_sample_i16(s));
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8));
    }
}

}  // namespace

std::vector<unsigned char> encode_wav(std::span<const float> samples, std::uint32_t sample_rate) {
    std::vector<unsigned char> out;
    out.reserve(44 + samples.size() * 2);
    put_wav_header(out, samples.size(), sample_rate);
    put_wav_samples(out, samples);
    return out;
}

std::optional<WavError> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                                  std::uint32_t sample_rate) {
    // Passes the one span as a list of a single piece.
    return write_wav(path, {&samples, 1}, sample_rate);
}

std::optional<WavError> write_wav(const std::filesystem::path& path,
                                  std::span<const std::span<const float>> pieces,
                                  std::uint32_t sample_rate) {
    // The header goes out first and holds the total length, so the pieces are counted before
    // anything is written.
    std::size_t count = 0;
    for (auto piece : pieces) count += piece.size();
    std::FILE* f = open_file(path, true);
    if (!f) return fail(std::strerror(errno));
    constexpr std::size_t kChunk = 16384;  // samples encoded at a time
    std::vector<unsigned char> bytes;
    bytes.reserve(44 + 2 * kChunk);
    // Not written yet: the header leaves with the first chunk, which is why the buffer has 44
    // bytes more than a chunk needs.
    put_wav_header(bytes, count, sample_rate);
    bool written = true;
    auto flush = [&] {
        // Once a write fails, `written` stays false: later calls write nothing and the loop below
        // ends.
        written = written && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        bytes.clear();
    };
    for (auto piece : pieces)
        for (std::size_t at = 0; at < piece.size() && written; at += kChunk) {
            // A piece of 40000 samples goes out as 16384, 16384 and 7232; a chunk does not reach
            // across two pieces, and memory use does not grow with the recording.
            put_wav_samples(bytes, piece.subspan(at, std::min(kChunk, piece.size() - at)));
            flush();
        }
    if (bytes.size()) flush();  // a recording without samples: the header alone
    int err = errno;
    // Closing writes out what the C library still buffers, so a full disk may show up only here.
    // Its errno counts if the writes themselves succeeded; otherwise the one saved before it is
    // reported.
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return std::nullopt;
    if (written) err = errno;
    std::error_code ec;
    // No partly written file is left under the name. The error_code form does not throw when the
    // removal fails, so the caller still gets the write's error.
    std::filesystem::remove(path, ec);
    return fail(std::strerror(err));
}

}  // namespace qorv
