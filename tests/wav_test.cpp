// needs:
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"
#include "audio/wav.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Exactly four bytes go in and the terminating zero is left out, so t must hold at least four
// characters; this is why the tag "fmt " is written with its trailing space.
void put_tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
}
// RIFF numbers are little-endian, so the low byte goes first: 16000 is 0x3E80 and becomes 80 3E.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
// Same low-byte-first order as put16, done by shifting 0, 8, 16 and 24 bits; a length of 40
// becomes 28 00 00 00.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// The fields of a hand-made file; each case changes one of them.
struct Layout {
    // 1 is plain PCM, 3 is float and 0xFFFE is the extensible form, where sub_format tells PCM
    // from float instead.
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    // Nothing derives this from channels and bits. A case that changes either of those must set
    // this too (16-bit stereo needs 4), unless the mismatch is what it wants to show.
    std::uint16_t block_align = 2;
    std::uint16_t bits = 16;
    // Drives the body as well as the number: fmt_chunk pads or cuts what follows the fixed fields
    // to match. 16 is the plain form, 18 adds an empty extra-size field, and 40 is the full
    // extensible form.
    std::uint32_t fmt_size = 16;    // written size of the fmt chunk
    // Counts what follows it in the extensible body: 2 bytes of valid bits, 4 of channel mask and
    // 16 of sub-format make 22.
    std::uint16_t ext_size = 22;    // extensible only
    std::uint16_t valid_bits = 16;  // extensible only
    std::uint16_t sub_format = 1;   // extensible only
    bool with_fmt = true;
    bool data_first = false;  // data chunk before fmt
    // Two 16-bit samples, 1 and 32767, low byte first.
    Bytes data = {0x01, 0x00, 0xFF, 0x7F};
    // Changes only the number in the header. The bytes written are still those of data, so a
    // larger value makes a file that ends too early.
    std::optional<std::uint32_t> data_len;  // written length, default = data.size()
    std::optional<std::uint32_t> riff_len;  // default = the true length
    // Inserted as it stands, so it must bring its own tag, size and padding.
    Bytes extra_chunk;                      // an unknown chunk before fmt
};

// The 16 fixed bytes are written whatever fmt_size says; only the part after them follows the
// written size. With fmt_size 14 the header therefore claims two bytes fewer than are there, which
// suits a case that expects the size itself to be refused.
Bytes fmt_chunk(const Layout& l) {
    Bytes b;
    put_tag(b, "fmt ");
    put32(b, l.fmt_size);
    put16(b, l.tag);
    put16(b, l.channels);
    put32(b, l.rate);
    // Bytes per second, kept in step with the two fields it comes from: 16000 * 2 = 32000 by
    // default. A case that changes rate or block_align does not have to correct it.
    put32(b, l.rate * l.block_align);
    put16(b, l.block_align);
    put16(b, l.bits);
    Bytes body;
    if (l.tag == 0xFFFE) {
        put16(body, l.ext_size);
        put16(body, l.valid_bits);
        // The channel mask has one bit per speaker: 3 sets two bits for stereo, 4 sets one bit for
        // every other channel count.
        put32(body, l.channels == 2 ? 3 : 4);
        put16(body, l.sub_format);
        const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // With the two sub-format bytes these 14 fill the 16-byte identifier, which brings the
        // body to 2 + 2 + 4 + 2 + 14 = 24 bytes, just what fmt_size 40 leaves after the fixed 16.
        body.insert(body.end(), tail, tail + 14);
    }
    // Pad or cut the body to the written size.
    body.resize(l.fmt_size >= 16 ? l.fmt_size - 16 : 0, 0);
    b.insert(b.end(), body.begin(), body.end());
    // Chunks start on even offsets, so an odd one gets a pad byte that its written size does not
    // count.
    if (l.fmt_size & 1) b.push_back(0);
    return b;
}

// The length and the bytes are independent: data_len replaces the number when set, and otherwise
// it is the true size. No pad byte follows odd data, so {1, 2, 3} really adds three bytes after
// the chunk head.
Bytes data_chunk(const Layout& l) {
    Bytes b;
    put_tag(b, "data");
    put32(b, l.data_len.value_or(static_cast<std::uint32_t>(l.data.size())));
    b.insert(b.end(), l.data.begin(), l.data.end());
    return b;
}

// Builds everything after the RIFF length first, because that length has to be known before the
// body can be appended. The order is the WAVE tag, the extra chunk, then fmt and data, or data and
// fmt with data_first.
Bytes make_wav(const Layout& l) {
    Bytes body;
    put_tag(body, "WAVE");
    body.insert(body.end(), l.extra_chunk.begin(), l.extra_chunk.end());
    const Bytes fmt = l.with_fmt ? fmt_chunk(l) : Bytes{};
    const Bytes data = data_chunk(l);
    if (l.data_first) {
        body.insert(body.end(), data.begin(), data.end());
        body.insert(body.end(), fmt.begin(), fmt.end());
    } else {
        body.insert(body.end(), fmt.begin(), fmt.end());
        body.insert(body.end(), data.begin(), data.end());
    }
    Bytes b;
    put_tag(b, "RIFF");
    // The length leaves out the RIFF tag and itself. The default layout gives 4 for WAVE, 24 for
    // fmt and 12 for data, so 40 is written in a file of 48 bytes.
    put32(b, l.riff_len.value_or(static_cast<std::uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Zero bytes inside the text survive only when the std::string was made with an explicit length,
// as with 12 for the AVI row; a bare literal ends at its first zero.
Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An accepted file gives an empty string. Since each expected message is non-empty, a broken file
// that parses by mistake fails its row.
std::string error_of(const Bytes& b) {
    auto r = qorv::parse_wav(b);
    if (auto* e = std::get_if<qorv::WavError>(&r)) return e->message;
    return "";
}

TEST(Wav, MalformedHeadersGiveTheirMessages) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Starts from a fresh valid Layout on each call, so one row's damage cannot reach the next.
    auto with = [](auto change) {
        Layout l;
        change(l);
        return make_wav(l);
    };
    Bytes riff_only;
    put_tag(riff_only, "RIFF");
    // A length of 4 covers the WAVE tag alone. The file is complete and just holds no chunks, so
    // the missing fmt chunk is reported and not a short read.
    put32(riff_only, 4);
    put_tag(riff_only, "WAVE");
    Bytes cut_fmt = make_wav(Layout{});
    // 12 bytes of RIFF head, 8 of chunk head and 10 of the 16 fmt bytes: the file stops at byte
    // 30, in the middle of the fields.
    cut_fmt.resize(12 + 8 + 10);  // inside the fmt chunk
    Bytes fmt_no_data = make_wav(Layout{});
    // The fmt chunk is whole here, but the RIFF length still says 40 while only 28 bytes follow
    // it. The expected error is therefore a failed read, not a missing chunk.
    fmt_no_data.resize(12 + 8 + 16);

    const std::vector<Row> rows = {
        {"not riff", raw("RIFX\x24\0\0\0WAVEfmt "), "no RIFF tag found"},
        {"text file", raw("hello world, not a sound"), "no RIFF tag found"},
        {"not wave", raw(std::string("RIFF\x04\0\0\0AVI ", 12)), "no WAVE tag found"},
        {"no chunks", riff_only, "missing fmt chunk"},
        {"no fmt", with([](Layout& l) { l.with_fmt = false; }), "missing fmt chunk"},
        {"data before fmt", with([](Layout& l) { l.data_first = true; }), "missing fmt chunk"},
        {"fmt too small", with([](Layout& l) { l.fmt_size = 14; }), "invalid fmt chunk size"},
        {"fmt of 17", with([](Layout& l) { l.fmt_size = 17; }), "unexpected fmt chunk size"},
        {"extensible too short", with([](Layout& l) {
             l.tag = 0xFFFE;
             // Two bytes are left after the fixed fields, enough for the extra size but not for
             // the valid bits, mask and sub-format.
             l.fmt_size = 18;
         }),
         "unexpected fmt chunk size"},
        {"extensible extra size too small", with([](Layout& l) {
             l.tag = 0xFFFE;
             l.fmt_size = 40;
             // The chunk really has its 40 bytes; only the inner size disagrees with them, so the
             // outer size cannot be what gets refused.
             l.ext_size = 10;
         }),
         "inconsistent fmt chunk"},
        {"block align not channel multiple", with([](Layout& l) {
             l.channels = 2;
             // A frame of 3 bytes cannot be shared evenly by two channels.
             l.block_align = 3;
         }),
         "inconsistent fmt chunk"},
        {"block align larger than bits", with([](Layout& l) {
             l.block_align = 4;
             // Four bytes make one whole frame at the new block_align, so the data length is in
             // order and the only mismatch is 4 bytes of room for a 16-bit sample.
             l.data = {0, 0, 0, 0};
         }),
         "inconsistent fmt chunk"},
        {"zero bits", with([](Layout& l) { l.bits = 0; }), "bits per sample is 0"},
        {"12 bits", with([](Layout& l) { l.bits = 12; }), "bits per sample is not a multiple of 8"},
        {"bits over block", with([](Layout& l) {
             l.bits = 24;
             // The reverse of the case above: 24 bits need 3 bytes and the frame has 2, which has
             // a message of its own.
             l.block_align = 2;
         }),
         "sample bits exceeds size of sample"},
        {"extensible valid bits over container", with([](Layout& l) {
             l.tag = 0xFFFE;
             l.fmt_size = 40;
             // The container stays at 16 bits, so 20 valid bits cannot fit in it.
             l.valid_bits = 20;
         }),
         "sample bits exceeds size of sample"},
        {"zero channels", with([](Layout& l) { l.channels = 0; }), "file contains zero channels"},
        {"data beyond riff", with([](Layout& l) { l.riff_len = 20; }), "invalid data chunk length"},
        {"odd data for 16 bit", with([](Layout& l) {
             // The written length is 3 as well, so no bytes are missing; one and a half 16-bit
             // samples is the only fault.
             l.data = {1, 2, 3};
         }),
         "data chunk length is not a multiple of sample size"},
        {"cut in riff size", raw(std::string("RIFF\x24\0", 6)), "Failed to read enough bytes."},
        {"cut inside fmt", cut_fmt, "Failed to read enough bytes."},
        {"fmt but no data", fmt_no_data, "Failed to read enough bytes."},
        {"empty file", Bytes{}, "Failed to read enough bytes."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_of(row.bytes), row.message);
    }
}

// Samples come out as floats in steps of 1/32768. The 24-bit and float files are accepted with
// their rate but give no samples, which callers must tell apart from an error.
TEST(Wav, SampleForms) {
    struct Row {
        const char* name;
        Layout layout;
        std::vector<float> samples;
        std::uint32_t rate;
    };
    Layout pcm16;
    // Four samples: 0x8000 is -32768 and gives -1.0, 0x7FFF is 32767, then 1 and 0xFFFF, which is
    // -1.
    pcm16.data = {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF};
    Layout pcm8;
    pcm8.bits = 8;
    pcm8.block_align = 1;
    // 8-bit samples are unsigned around 0x80, so these are -128, 0 and 127. They are divided by
    // 32768 and not by 128, hence the quiet result.
    pcm8.data = {0x00, 0x80, 0xFF};
    Layout pcm24;
    pcm24.bits = 24;
    pcm24.block_align = 3;
    pcm24.data = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0};
    Layout f32;
    f32.tag = 3;
    f32.bits = 32;
    f32.block_align = 4;
    f32.data = {0x00, 0x00, 0x80, 0x3F};
    Layout ext16 = pcm16;
    ext16.tag = 0xFFFE;
    ext16.fmt_size = 40;
    Layout ext_float = f32;
    ext_float.tag = 0xFFFE;
    ext_float.fmt_size = 40;
    ext_float.sub_format = 3;
    ext_float.valid_bits = 32;
    Layout stereo = pcm16;
    stereo.channels = 2;
    // Two channels of 2 bytes. The same 8 bytes are now two frames, yet the four samples are
    // expected in unchanged order.
    stereo.block_align = 4;
    stereo.rate = 44100;
    Layout with_list = pcm16;
    // The size says 3 and a pad byte follows. A reader that skipped only 3 bytes would look for
    // the fmt tag one byte too early.
    with_list.extra_chunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    Layout pcm_18 = pcm16;
    pcm_18.fmt_size = 18;

    // A power of two, so the products below are exact in float and whole vectors can be compared
    // with EXPECT_EQ.
    const float q = 1.0f / 32768.0f;
    const std::vector<Row> rows = {
        {"16-bit", pcm16, {-1.0f, 32767 * q, q, -q}, 16000},
        {"8-bit is quiet", pcm8, {-128 * q, 0.0f, 127 * q}, 16000},
        {"24-bit gives nothing", pcm24, {}, 16000},
        {"float gives nothing", f32, {}, 16000},
        {"extensible pcm", ext16, {-1.0f, 32767 * q, q, -q}, 16000},
        {"extensible float gives nothing", ext_float, {}, 16000},
        {"stereo stays interleaved", stereo, {-1.0f, 32767 * q, q, -q}, 44100},
        {"unknown chunk skipped", with_list, {-1.0f, 32767 * q, q, -q}, 16000},
        {"fmt with extra size", pcm_18, {-1.0f, 32767 * q, q, -q}, 16000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = qorv::parse_wav(make_wav(row.layout));
        // The text after << is evaluated only when the check fails, and then r does hold a
        // WavError, so this std::get does not throw.
        ASSERT_TRUE(std::holds_alternative<qorv::WavData>(r))
            << std::get<qorv::WavError>(r).message;
        const auto& d = std::get<qorv::WavData>(r);
        EXPECT_EQ(d.sample_rate, row.rate);
        EXPECT_EQ(d.samples, row.samples);
    }
}

// A header that cannot be true of its file is refused, said in Polish, before anything is sized
// from it: a rate no sound device plays, more channels than one has, more data than the file
// holds (a file cut inside its data, as a writer that was killed leaves it, is one). The limits
// themselves are taken. Only the start of a file may hold less data than its header says.
TEST(Wav, HeadersThatLieAreRefusedInPolish) {
    Layout pcm16;
    pcm16.data = {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF};
    auto at_rate = [&](std::uint32_t rate) {
        Layout l = pcm16;
        l.rate = rate;
        return l;
    };
    auto with_channels = [&](std::uint16_t channels) {
        Layout l = pcm16;
        l.channels = channels;
        l.block_align = std::uint16_t(2 * channels);
        // One silent frame of the right size, 66 bytes for 33 channels, so the channel count is
        // the only thing to object to.
        l.data = Bytes(2u * channels, 0);
        return l;
    };
    Layout truncated = pcm16;
    truncated.data_len = 100;  // the file ends after 8 bytes of data
    truncated.riff_len = 0;    // length never filled in by its writer
    Layout odd_cut = pcm16;
    odd_cut.data = {0x00, 0x40, 0x00};
    // Three of four promised bytes leave half a sample. The file must be called cut, not of an odd
    // length, because the claimed 4 would be fine.
    odd_cut.data_len = 4;
    odd_cut.riff_len = 0;
    Layout four_gb = pcm16;
    // An even number, so it is a whole count of 16-bit samples and only the comparison with the
    // file's real size can refuse it.
    four_gb.data_len = 0xFFFFFFFEu;
    four_gb.riff_len = 0;

    struct Row {
        const char* name;
        Layout layout;
        std::string said;  // empty: taken
        bool start_taken;  // as the start of a longer file
    };
    const std::vector<Row> rows = {
        {"1 Hz", at_rate(1), "błędna częstotliwość", false},
        {"just below what a device plays", at_rate(7999), "błędna częstotliwość", false},
        {"just above", at_rate(384001), "błędna częstotliwość", false},
        {"33 channels", with_channels(33), "za dużo kanałów", false},
        {"1000 channels", with_channels(1000), "za dużo kanałów", false},
        {"cut inside data", truncated, "plik jest ucięty", true},
        {"cut inside a sample", odd_cut, "plik jest ucięty", true},
        {"4 GB of data claimed", four_gb, "plik jest ucięty", true},
        {"8000 Hz", at_rate(8000), "", true},
        {"384000 Hz", at_rate(384000), "", true},
        {"32 channels", with_channels(32), "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = make_wav(row.layout);
        auto r = qorv::parse_wav(bytes);
        // true says the bytes are a whole file. The check must reach the same verdict and the same
        // Polish words as parse_wav.
        auto lie = qorv::implausible_wav_header(bytes, true);
        if (row.said.empty()) {
            EXPECT_TRUE(std::holds_alternative<qorv::WavData>(r));
            EXPECT_FALSE(lie);
        } else {
            ASSERT_TRUE(std::holds_alternative<qorv::WavError>(r));
            const auto& e = std::get<qorv::WavError>(r);
            EXPECT_EQ(e.said, row.said);
            EXPECT_FALSE(e.message.empty());
            ASSERT_TRUE(lie);
            EXPECT_EQ(lie->said, row.said);
        }
        // The same bytes judged as only the start of a file: missing data is no longer a lie, but
        // a bad rate or channel count still is.
        EXPECT_EQ(!qorv::implausible_wav_header(bytes, false), row.start_taken);
    }
    // No WAV header this reader knows: nothing to say here (another reader may take it).
    EXPECT_FALSE(qorv::implausible_wav_header(raw("ID3 an mp3 file"), true));
}

TEST(Wav, WriterLayoutAndRoundTrip) {
    testutil::TempDir dir;
    std::vector<float> samples;
    for (int i = 0; i < 1600; ++i) samples.push_back(0.8f * std::sin(i * 0.05f));
    samples.push_back(-1.0f);
    samples.push_back(1.5f);   // clamped
    samples.push_back(-3.0f);  // clamped
    samples.push_back(-0.99999f);

    const auto path = dir / "1765000000.wav";
    ASSERT_FALSE(qorv::write_wav(path, samples).has_value());
    const std::string bytes = testutil::read_file(path);
    // A header of 44 bytes and 2 per sample: 1604 samples give 3252 bytes.
    ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
    // The length 40 is given because the text contains zeros. It ends after the data tag; the four
    // length bytes that follow are checked by loading the file back.
    const std::string header(
        "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data", 40);
    std::string expected_header = header;
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    // The RIFF length counts the 36 header bytes after it plus the data: 36 + 3208 = 3244, written
    // low byte first.
    for (int i = 0; i < 4; ++i)
        expected_header[4 + i] = static_cast<char>(((36 + data) >> (8 * i)) & 0xFF);
    EXPECT_EQ(bytes.substr(0, 40), expected_header);

    auto r = qorv::load_wav(path);
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(r));
    const auto& d = std::get<qorv::WavData>(r);
    EXPECT_EQ(d.sample_rate, 16000u);
    ASSERT_EQ(d.samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float want = std::clamp(samples[i], -1.0f, 1.0f);
        // Writing multiplies by 32767 and drops the fraction, reading divides by 32768. Each can
        // cost up to one step, so two are allowed.
        EXPECT_NEAR(d.samples[i], want, 2.0f / 32768.0f) << i;
    }
    // -1.0 is stored as -32767, never -32768; values truncate toward zero.
    EXPECT_EQ(qorv::wav_sample_i16(-1.0f), -32767);
    EXPECT_EQ(qorv::wav_sample_i16(-3.0f), -32767);
    EXPECT_EQ(qorv::wav_sample_i16(2.0f), 32767);
    // 0.99999 * 32767 is about 32766.7 and rounding would give 32767; truncation gives 32766. In
    // the same way -16383.5 becomes -16383 below.
    EXPECT_EQ(qorv::wav_sample_i16(0.99999f), 32766);
    EXPECT_EQ(qorv::wav_sample_i16(-0.5f), -16383);
    EXPECT_EQ(qorv::wav_sample_i16(0.00003f), 0);
}

// A recording held in pieces (the capture's blocks) is written as the same file as in one piece,
// however its pieces fall against the writer's own chunks.
TEST(Wav, PiecesWriteTheFileOfTheWhole) {
    testutil::TempDir dir;
    std::vector<float> samples;
    for (int i = 0; i < 40000; ++i) samples.push_back(0.7f * std::sin(i * 0.013f));
    // The pieces are views into samples, which must stay alive and unchanged for the whole loop.
    const std::span<const float> all(samples);
    struct Row {
        const char* name;
        std::vector<std::span<const float>> pieces;
    } rows[] = {
        {"one piece", {all}},
        {"pieces across the chunks",
         {all.subspan(0, 16000), all.subspan(16000, 1), all.subspan(16001)}},
        {"an empty piece among them",
         {all.subspan(0, 20000), all.subspan(20000, 0), all.subspan(20000)}},
        {"no samples", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> joined;
        for (auto p : row.pieces) joined.insert(joined.end(), p.begin(), p.end());
        // Every row writes to the same path, so writing also has to replace the old content: the
        // last row leaves only a header where a long file was.
        const auto path = dir / "pieces.wav";
        ASSERT_FALSE(qorv::write_wav(path, row.pieces).has_value());
        const auto want = qorv::encode_wav(joined);
        EXPECT_EQ(testutil::read_file(path), std::string(want.begin(), want.end()));
    }
}

// message carries the technical reason and said the Polish words for the user; both are fixed here
// for a file that cannot be opened and for one that is no WAV.
TEST(Wav, FileErrors) {
    testutil::TempDir dir;
    auto r = qorv::load_wav(dir / "missing.wav");
    ASSERT_TRUE(std::holds_alternative<qorv::WavError>(r));
    EXPECT_EQ(std::get<qorv::WavError>(r).message, "No such file or directory");
    EXPECT_EQ(std::get<qorv::WavError>(r).said, "nie mogę otworzyć pliku");

    testutil::write_file(dir / "text.wav", "just text, long enough");
    r = qorv::load_wav(dir / "text.wav");
    ASSERT_TRUE(std::holds_alternative<qorv::WavError>(r));
    EXPECT_EQ(std::get<qorv::WavError>(r).message, "no RIFF tag found");
    EXPECT_EQ(std::get<qorv::WavError>(r).said, "uszkodzony plik WAV");

    // A folder that does not exist cannot take the file.
    auto w = qorv::write_wav(dir / "no" / "such" / "x.wav", std::vector<float>{0.1f});
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->message, "No such file or directory");
}

}  // namespace

namespace {

// Files written by real tools: sox (plain and extensible headers) and espeak-ng.
TEST(Wav, FilesOfOtherWriters) {
    testutil::TempDir dir;
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> format;  // sox output options
        std::uint32_t rate;
        std::size_t count;  // expected number of samples
    };
    const std::vector<Row> rows = {
        {"44.1 kHz stereo",
         "stereo44.wav",
         {"-r", "44100", "-c", "2", "-b", "16"},
         44100,
         4410 * 2},
        {"24-bit extensible", "s24.wav", {"-r", "16000", "-c", "1", "-b", "24"}, 16000, 0},
        {"float",
         "f32.wav",
         {"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32"},
         16000,
         0},
        {"8-bit", "u8.wav", {"-r", "8000", "-c", "1", "-b", "8"}, 8000, 800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv = {"/usr/bin/sox", "-n"};
        argv.insert(argv.end(), row.format.begin(), row.format.end());
        for (const char* a : {"synth", "0.1", "sine", "440"}) argv.emplace_back(a);
        // sox wants its output file between the format options and the effect, so the path goes in
        // after "sox", "-n" and the options: index 8 for six of them.
        argv.insert(argv.begin() + 2 + static_cast<long>(row.format.size()),
                    (dir / row.file).string());
        auto p = testutil::run_process(argv);
        ASSERT_EQ(p.status, 0) << p.err;
        auto r = qorv::load_wav(dir / row.file);
        ASSERT_TRUE(std::holds_alternative<qorv::WavData>(r))
            << std::get<qorv::WavError>(r).message;
        const auto& d = std::get<qorv::WavData>(r);
        EXPECT_EQ(d.sample_rate, row.rate);
        EXPECT_EQ(d.samples.size(), row.count);
        float peak = 0;
        for (float v : d.samples) peak = std::max(peak, std::abs(v));
        // An 8-bit sample is at most 127 steps of 1/32768, so even a loud tone peaks near 0.004; a
        // reader that scaled it up would fail here.
        if (row.rate == 8000) {
            EXPECT_LE(peak, 127.0f / 32768.0f);
        }
        if (row.rate == 44100) {
            EXPECT_GT(peak, 0.5f);
        }
    }

    auto p = testutil::run_process(
        {"/usr/bin/espeak-ng", "-w", (dir / "speech.wav").string(), "dzień dobry"});
    ASSERT_EQ(p.status, 0) << p.err;
    auto r = qorv::load_wav(dir / "speech.wav");
    ASSERT_TRUE(std::holds_alternative<qorv::WavData>(r)) << std::get<qorv::WavError>(r).message;
    EXPECT_EQ(std::get<qorv::WavData>(r).sample_rate, 22050u);
    // More than 10000 samples at 22050 Hz is about half a second, enough to show that speech and
    // not just a header was read.
    EXPECT_GT(std::get<qorv::WavData>(r).samples.size(), 10000u);
}

}  // namespace
