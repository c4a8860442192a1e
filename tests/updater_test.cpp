// needs:
#include "update/updater.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

TEST(UpdateVersion, NewerThanOwn) {
    struct Row {
        const char* version;
        bool newer;
    } rows[] = {
        {"v0.4.7", true},         {"0.4.6", false},     {"v0.4.6", false},
        {"vv0.4.6", false},       {"0.4.6.1", true},    {"0.4.6.0", true},
        {"0.4.10", true},         {"0.5.0-beta", true}, {"0.4", false},
        {"0.4.5", false},         {"1", true},          {"+0.+4.+7", true},
        {"0.4.x", false},         {"", false},          {"0.4.99999999999", false},
        {"0.4.4294967295", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        EXPECT_EQ(qorv::version_is_newer(r.version), r.newer);
    }
    // Text after a part's digits is dropped, and an empty part counts as 0.
    EXPECT_EQ(qorv::version_parts("0.5.0-beta"), (std::vector<std::uint32_t>{0, 5, 0}));
    EXPECT_EQ(qorv::version_parts("1..2"), (std::vector<std::uint32_t>{1, 0, 2}));
}

// The address must begin with the root's exact text, final slash included, so a longer host name
// such as example.org.evil.net fails. A matching start is not enough when ".." steps follow it.
TEST(UpdateAddress, MustLieBelowTheReleasesAddress) {
    const std::string root = "https://example.org/qorv/releases/";
    struct Row {
        const char* url;
        bool ok;
    } rows[] = {
        {"https://example.org/qorv/releases/download/v1/QORV-Voice", true},
        {"https://example.org/qorv/releases/", true},
        {"https://example.org/qorv/releases", false},  // shorter than the root
        {"http://example.org/qorv/releases/download/x", false},
        {"https://example.org.evil.net/qorv/releases/x", false},
        {"https://example.org/qorv/other/x", false},
        {"https://example.org/qorv/releases/../../evil/x", false},
        {"HTTPS://example.org/qorv/releases/x", false},  // not the exact text of the root
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(qorv::url_within_releases(r.url, root), r.ok);
    }
    // The scheme is judged apart from the prefix: plain http fails even under a root that is
    // itself http.
    EXPECT_FALSE(qorv::url_within_releases("http://127.0.0.1:5/r/x", "http://127.0.0.1:5/r/"));
    EXPECT_TRUE(qorv::url_within_releases("https://127.0.0.1:5/r/x", "https://127.0.0.1:5/r/"));
}

TEST(UpdateFile, PlainVersionAndName) {
    for (const char* good : {"0.4.7", "v1.2.3-beta+7", "2026_1"})
        EXPECT_TRUE(qorv::plain_version(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "1/2", "a:b", "1\\2", "v 1"})
        EXPECT_FALSE(qorv::plain_version(bad)) << bad;
    EXPECT_EQ(qorv::update_file_name("0.4.7"), "QORV-Voice-0.4.7");
}

// The digest is the known SHA-256 of the three bytes "abc", so a newline added to the file would
// break it.
TEST(UpdateDigest, Sha256AndCaseRule) {
    TempDir t;
    testutil::write_file(t / "f", "abc");
    auto d = qorv::sha256_file(t / "f");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Letter case is ignored, but nothing is trimmed and 63 matching digits out of 64 are no
    // match.
    EXPECT_TRUE(qorv::digests_match(
        *d, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(qorv::digests_match(*d, " " + *d + " "));
    EXPECT_FALSE(qorv::digests_match(*d, d->substr(1)));
    EXPECT_FALSE(qorv::sha256_file(t / "missing"));
}

// The three swaps share one folder, and each starts from the files the one before it left.
TEST(UpdateSwap, KeepsOldCopyAndRollsBack) {
    TempDir t;
    auto program = t / "qorv-voice";
    testutil::write_file(program, "old version");
    // A .old file from an earlier update must not block the swap; it is replaced by the program
    // just moved aside.
    testutil::write_file(t / "qorv-voice.old", "older leftover");
    testutil::write_file(t / "new", "new version");
    ASSERT_TRUE(qorv::swap_program_file(t / "new", program));
    EXPECT_EQ(testutil::read_file(program), "new version");
    EXPECT_EQ(testutil::read_file(t / "qorv-voice.old"), "old version");
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

    // The new file cannot be moved or copied: the old program comes back.
    auto failed = qorv::swap_program_file(t / "gone", program);
    ASSERT_FALSE(failed);
    // rfind with position 0 tests only the start of the message, leaving its ending open.
    EXPECT_EQ(failed.error().message().rfind("nie mogę zapisać nowej wersji: ", 0), 0u);
    EXPECT_EQ(testutil::read_file(program), "new version");

    // The running file cannot be moved aside: nothing changes.
    auto aside = qorv::swap_program_file(t / "qorv-voice.old", t / "absent");
    ASSERT_FALSE(aside);
    EXPECT_EQ(aside.error().message().rfind("nie mogę podmienić programu: ", 0), 0u);
}

}  // namespace
