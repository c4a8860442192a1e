// needs: engine
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "catalog/catalog_install.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "archive_fixture.h"
#include "base/data_dir.h"
#include "base/installed_code.h"
#include "catalog/catalog_feed.h"
#include "net/http.h"
#include "scripted_server.h"
#include "test_mounts.h"
#include "test_util.h"
#include "tls_fixture.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;

// Builds an archive in the given folder and returns its bytes. The file name depends only on the
// format, so a second call in the same folder reuses it; keep the returned bytes, not the path.
std::string archive_bytes(const TempDir& t, const std::vector<testutil::ArchiveEntry>& entries,
                          bool zip = false) {
    fs::path p = t / (zip ? "a.zip" : "a.tar.bz2");
    testutil::write_archive(p, entries, zip);
    return read_file(p);
}

// Serves the bytes in files by request path, which includes the leading slash, and answers 404 for
// the rest. The map is looked up at each request, so entries can be added after the server has
// started, but before the install that asks for them. It is declared ahead of the server so that
// it outlives it.
struct ArchiveServer {
    std::map<std::string, std::string> files;
    testutil::ScriptedServer srv{[this](const testutil::ScriptedRequest& r) {
        auto it = files.find(r.path);
        if (it == files.end()) return testutil::ScriptedReply{404, "Not Found", {}, ""};
        return testutil::ScriptedReply{200, "OK", {}, it->second};
    }};
};

// Sets just the fields these tests rely on; the others keep their defaults. An empty address is
// enough for checks that download nothing.
qorv::Item item(const std::string& id, const std::string& kind, const std::string& url) {
    qorv::Item i;
    i.id = id;
    i.kind = kind;
    i.url = url;
    i.size_mb = 1;
    return i;
}

// Each row is packed, served and installed for real, then the install folder is inspected. A
// single top folder is stripped, so sherpa-model/tokens.txt ends up as tokens.txt directly under
// the item's folder, while files that already lie at the top level stay as they are.
TEST(CatalogInstall, ArchiveLayouts) {
    TempDir src;
    struct Row {
        const char* name;
        const char* kind;
        std::vector<testutil::ArchiveEntry> entries;
        std::vector<const char*> present;  // relative to the install folder
        std::vector<const char*> absent;
    } rows[] = {
        {"single top folder, test recordings dropped",
         "asr",
         {{"sherpa-model/", "", "", true},
          {"sherpa-model/tokens.txt", "t"},
          {"sherpa-model/test_wavs/0.wav", "w"}},
         {"tokens.txt"},
         {"test_wavs", "sherpa-model"}},
        {"files at the top level",
         "voice",
         {{"model.onnx", "m"}, {"tokens.txt", "t"}},
         {"model.onnx", "tokens.txt"},
         {}},
        {"two top folders: the first listed one",
         "asr",
         {{"a/", "", "", true}, {"a/x", "1"}, {"b/", "", "", true}, {"b/y", "2"}},
         {},
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ArchiveServer s;
        s.files["/m.tar.bz2"] = archive_bytes(src, r.entries);
        // A fresh models folder for each row, since they all install under the same id.
        TempDir models;
        auto it = item("model-x", r.kind, s.srv.url("/m.tar.bz2"));
        auto got = qorv::install_catalog_item(models.path(), it, nullptr, nullptr);
        ASSERT_TRUE(got) << got.error().chain();
        // The folder depends on the kind as well as the id, so the expected path comes from the
        // same function the program uses.
        fs::path expect = qorv::model_kind_dir(models.path(), r.kind, "model-x");
        EXPECT_EQ(*got, expect);
        for (const char* p : r.present) EXPECT_TRUE(fs::exists(expect / p)) << p;
        for (const char* p : r.absent) EXPECT_FALSE(fs::exists(expect / p)) << p;
        if (std::string(r.name).starts_with("two")) {
            // True when exactly one of the two files exists, so it fails both if the folders were
            // merged and if neither was unpacked.
            bool one = fs::exists(expect / "x") != fs::exists(expect / "y");
            EXPECT_TRUE(one);
        }
        // Nothing of the item is left, and no empty staging folder either.
        EXPECT_FALSE(fs::exists(qorv::download_staging_dir(models.path())));
        // A voice must also pass the program's own check, which wants a model next to the tokens.
        if (std::string(r.kind) == "voice") EXPECT_TRUE(qorv::voice_installed(expect));
    }
}

// An unpack that fills the disk fails with the disk's reason, for a speech model and for a
// voice: nothing of it is left, and what an earlier install of the item put in place is as it
// was. The archive fits; what it unpacks to does not.
TEST(CatalogInstall, AnUnpackThatFillsTheDiskLeavesTheEarlierInstallAlone) {
    ArchiveServer s;
    // Eight million bytes once unpacked, against a disk of 3m, while the compressed download is
    // small enough to be stored there. The failure therefore comes during the unpack and not
    // during the download.
    s.files["/m.tar.bz2"] = testutil::swelling_archive("pl-x", 8'000'000);
    for (const char* kind : {"asr", "voice"}) {
        SCOPED_TRACE(kind);
        TempDir root;
        const fs::path models = root / "models";
        // Declared after the temporary folder it sits in, so it is destroyed first.
        testutil::SmallDisk disk(models, "3m");
        // Without the small disk the install would have the room of the ordinary one and prove
        // nothing, so the test stops here.
        ASSERT_TRUE(disk.mounted) << "no small disk: " << disk.why;
        const fs::path earlier = qorv::model_kind_dir(models, kind, "pl-x");
        // Written after the disk is in place, so these files lie on it and share its space with
        // the new install.
        testutil::write_file(earlier / "tokens.txt", "earlier tokens");
        testutil::write_file(earlier / "model.onnx", "earlier model");
        auto got = qorv::install_catalog_item(models, item("pl-x", kind, s.srv.url("/m.tar.bz2")),
                                              nullptr, nullptr);
        ASSERT_FALSE(got) << "the install said it was whole";
        // The message is the short text for the user; the system's own reason is kept further down
        // the chain.
        EXPECT_EQ(got.error().message(), "brak miejsca na dysku, zwolnij miejsce");
        EXPECT_NE(got.error().chain().find("No space left on device"), std::string::npos)
            << got.error().chain();
        // An intact earlier install means the new files may replace it only after the whole
        // archive has been unpacked elsewhere.
        EXPECT_EQ(read_file(earlier / "tokens.txt"), "earlier tokens");
        EXPECT_EQ(read_file(earlier / "model.onnx"), "earlier model");
        EXPECT_FALSE(fs::exists(qorv::download_staging_dir(models))) << "a half unpack is left";
    }
}

// Two installs side by side: the one that ends first leaves the staging folder to the other,
// which has written nothing there yet while its server takes its time to answer.
TEST(CatalogInstall, AnInstallThatEndsLeavesTheStagingFolderToOneStillWaiting) {
    TempDir src;
    const std::string a = archive_bytes(src, {{"a/", "", "", true}, {"a/tokens.txt", "ta"}});
    const std::string b = archive_bytes(src, {{"b/", "", "", true}, {"b/tokens.txt", "tb"}});
    // These two fix the order of events: b_asked tells the test that the second install has
    // reached the server, and a_done lets the server answer it. No sleeps are needed.
    std::promise<void> a_done, b_asked;
    std::shared_future<void> a_finished = a_done.get_future().share();
    httplib::Server server;
    server.Get("/a.tar.bz2", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(a, "application/octet-stream");
    });
    server.Get("/b.tar.bz2", [&](const httplib::Request&, httplib::Response& res) {
        // A promise can be set only once and throws on a second try, so this address must be
        // requested exactly once.
        b_asked.set_value();
        a_finished.wait();  // answers only once the other install has ended
        res.set_content(b, "application/octet-stream");
    });
    // Binding before the thread starts makes the port known here, so the addresses can be built at
    // once.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    TempDir models;

    // Optional because the other thread fills it in. It may be read only after that thread has
    // been joined.
    std::optional<qorv::Result<fs::path>> second;
    std::thread waiting([&] {
        second = qorv::install_catalog_item(
            models.path(), item("voice-b", "voice", base + "/b.tar.bz2"), nullptr, nullptr);
    });
    // From here the second install is certain to be under way with no byte received yet, which is
    // the moment the staging folder could be mistaken for unused.
    b_asked.get_future().wait();
    const auto first = qorv::install_catalog_item(
        models.path(), item("voice-a", "voice", base + "/a.tar.bz2"), nullptr, nullptr);
    // Must come before the join: the handler for b waits for this, and the waiting thread waits
    // for the handler.
    a_done.set_value();
    waiting.join();
    // Stopping makes listen_after_bind return; without it the next join would never end.
    server.stop();
    serving.join();

    // The checks wait until both threads are joined. A failing ASSERT returns at once, and
    // destroying a thread that is still joinable ends the whole program.
    ASSERT_TRUE(first) << first.error().chain();
    ASSERT_TRUE(second && *second) << second->error().chain();
    // One star opens the optional, the other the result, leaving the path of the installed folder.
    EXPECT_EQ(read_file(**second / "tokens.txt"), "tb");
    // The install that ends last does remove the shared folder.
    EXPECT_FALSE(fs::exists(qorv::download_staging_dir(models.path())));
}

// A damaged archive says what is wrong with it, and the next try downloads it from zero.
TEST(CatalogInstall, CorruptArchiveAndCancel) {
    TempDir src;
    // A valid archive, so that half of its bytes starts as a known format and then breaks off.
    // That separates the cut-short case from the bytes of no known format.
    std::string whole =
        archive_bytes(src, {{"m/", "", "", true}, {"m/tokens.txt", std::string(100000, 't')}});
    struct Row {
        const char* name;
        std::string bytes;
        const char* message;
    };
    for (const Row& row : {Row{"not an archive", std::string(5000, 'x'),
                               "paczka uszkodzona (nieznany format), pobierz ponownie"},
                           Row{"cut short", whole.substr(0, whole.size() / 2),
                               "paczka uszkodzona (niepełny plik), pobierz ponownie"}}) {
        SCOPED_TRACE(row.name);
        ArchiveServer s;
        s.files["/bad.tar.bz2"] = row.bytes;
        TempDir models;
        auto bad = qorv::install_catalog_item(
            models.path(), item("m", "asr", s.srv.url("/bad.tar.bz2")), nullptr, nullptr);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().message(), row.message);
        // The reader's own words are for the log.
        EXPECT_EQ(bad.error().chain().rfind(std::string(row.message) + ": rozpakowywanie: ", 0), 0u)
            << bad.error().chain();
        // With the staging folder gone there is no partial file to resume, so the damaged bytes
        // cannot be carried into the next download.
        EXPECT_FALSE(fs::exists(qorv::download_staging_dir(models.path())));
    }

    // Stopped once the first bytes are in: they wait in the staging folder for the next try.
    ArchiveServer s;
    // Three MiB leave plenty to download after the first bytes, so the stop can take effect
    // midway. That the content is no archive does not matter, since the unpack is never reached.
    s.files["/big.tar.bz2"] = std::string(3 * 1048576, 'x');
    TempDir models;
    std::atomic<bool> arrived{false};
    qorv::DownloadHooks hooks;
    hooks.first_bytes = [&](float, float) { arrived = true; };
    // Stays false until first_bytes has run, so the cancel cannot come before something has been
    // received. The flag is atomic, so this does not depend on which thread calls the hooks.
    hooks.cancelled = [&] { return arrived.load(); };
    auto cancelled = qorv::install_catalog_item(models.path(),
                                                item("m", "asr", s.srv.url("/big.tar.bz2")), hooks);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "anulowano");
    // The partial file takes its name from the item id and the ending of the address: m and
    // big.tar.bz2 give m.tar.bz2.part.
    const fs::path part = qorv::download_staging_dir(models.path()) / "m.tar.bz2.part";
    ASSERT_TRUE(fs::exists(part));
    EXPECT_GT(fs::file_size(part), 0u);
    // The item here has no address, so the partial file is found by its id alone.
    EXPECT_TRUE(qorv::has_resumable_download(models.path(), item("m", "asr", "")));
}

// Every file and folder below `root` with its size, relative to it.
std::map<std::string, std::uintmax_t> listing(const fs::path& root) {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // With an error code, a file whose size cannot be read does not throw and break off the
        // listing.
        std::error_code ec;
        auto size = e.is_regular_file() ? e.file_size(ec) : 0;
        out[fs::relative(e.path(), root).string()] = size;
    }
    return out;
}

// An id that names a folder of the program's own (in any letter case), is too long or is no
// plain name is refused by the feed, and neither an install nor a delete of such an item
// touches anything below models/, whatever its kind.
TEST(CatalogInstall, IdsThatCouldReachAnotherFolderTouchNothing) {
    TempDir src;
    const std::string voice = archive_bytes(src, {{"v/", "", "", true}, {"v/tokens.txt", "t"}});
    // Keeps the feed text and the archives ahead of the feed server, which reads the text at each
    // request. The loop below can therefore swap in a new feed without starting another server.
    struct Served {
        std::string feed;
        ArchiveServer archives;
        testutil::ScriptedServer feed_srv{[this](const testutil::ScriptedRequest& r) {
            if (!r.path.ends_with("/main/catalog.json"))
                return testutil::ScriptedReply{404, "Not Found", {}, ""};
            return testutil::ScriptedReply{200, "OK", {}, feed};
        }};
    } site;
    site.archives.files["/v.tar.bz2"] = voice;
    setenv("QORV_NET_ROOT", site.feed_srv.url("").c_str(), 1);

    TempDir models;
    // Lays out what a used models folder may hold: speech models, a voice, the engine with its log
    // and a half-finished download. Each file contains its own relative path, so none is empty and
    // a loss or truncation shows in the listing.
    for (const char* f :
         {"asr/parakeet-v3/tokens.txt", "asr/parakeet-v3/encoder.onnx",
          "asr/whisper-turbo/tokens.txt", "asr/whisper-turbo/decoder.onnx",
          "vits-piper-pl_PL-gosia-medium/tokens.txt", "vad/silero_vad.onnx",
          "llm/runtime/llama-server", "llm/server.log", ".pobieranie/x.tar.bz2.part"})
        testutil::write_file(models / f, f);
    const auto before = listing(models.path());

    // Reserved names in several letter cases, a name with a leading dot, one byte more than the
    // length bound, and ids that are paths. The last one is given its length of 5 because a plain
    // literal would end at the zero byte and test only nul.
    const std::vector<std::string> refused = {
        "asr", "ASR", "Asr", "aSR", "llm", "LLM", "Llm", "vad", "VAD", "runtime", "RUNTIME",
        "Runtime", "server.log", "SERVER.LOG", ".pobieranie", ".POBIERANIE", ".Pobieranie",
        ".hidden",
        "a\xc5\xbfr",  // a, long s, r: "ASR" to a folder system that ignores letter case
        std::string(qorv::kMaxItemIdBytes + 1, 'a'),
        // The bad ids of before.
        "", ".", "..", "../x", "a/../../b", "/abs", "..\\x", "c:d", std::string("nul\0x", 5)};
    for (const std::string& id : refused) {
        // Printed in escaped form, since some ids are empty or contain bytes that would not show
        // in the output.
        SCOPED_TRACE(::testing::PrintToString(id));
        EXPECT_NE(qorv::item_id_problem(id), qorv::ItemIdProblem::None);
        // Everything except the id is valid, so only the id can cause the refusal. Building it as
        // JSON also escapes backslashes and the zero byte correctly.
        nlohmann::json entry = {
            {"id", id},      {"kind", "voice"}, {"name", "Głos"},
            {"author", "A"}, {"size_mb", 1},    {"url", site.archives.srv.url("/v.tar.bz2")},
            {"note", "N"},   {"quality", 1},    {"speed", 1}};
        site.feed = nlohmann::json::array({entry}).dump();
        EXPECT_FALSE(qorv::parse_catalog_feed(site.feed));
        qorv::CatalogFetch got = qorv::fetch_catalog();
        EXPECT_TRUE(got.items == qorv::builtin_catalog());
        EXPECT_FALSE(got.problem.empty());
        // The kind selects the parent folder, so an id harmless under one kind could still reach
        // something under another. The items are made by hand here, which shows that install,
        // delete and the installed check each refuse a bad id without relying on the feed.
        for (const char* kind : {"voice", "asr", "llm"}) {
            SCOPED_TRACE(kind);
            // The archive really is on the server, so a failed install cannot be put down to a
            // missing download.
            auto it = item(id, kind, site.archives.srv.url("/v.tar.bz2"));
            auto installed = qorv::install_catalog_item(models.path(), it, nullptr, nullptr);
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().message(), qorv::kBadItemIdText);
            EXPECT_FALSE(qorv::remove_catalog_item(models.path(), it));
            EXPECT_FALSE(qorv::is_model_installed(models.path(), it));
        }
        // Compared after every id, so a change is reported under the id that caused it.
        EXPECT_EQ(listing(models.path()), before);
    }

    // Names that only look near them are items like any other.
    const std::vector<std::string> taken = {"asr2",
                                            "llm-small",
                                            "Vad-x",
                                            "runtimes",
                                            "a.b",
                                            "vits-piper-pl_PL-gosia-medium",
                                            std::string(qorv::kMaxItemIdBytes, 'a')};
    // Reserved words are matched as whole names and not as prefixes, so asr2 and runtimes pass.
    // The last entry is exactly as long as the bound allows, one byte shorter than the refused one
    // above.
    for (const std::string& id : taken) {
        SCOPED_TRACE(id);
        EXPECT_EQ(qorv::item_id_problem(id), qorv::ItemIdProblem::None);
    }
    unsetenv("QORV_NET_ROOT");
}

// Adds files one at a time, so that each check shows which single file turns the answer. They are
// empty: for voices and text models it is the name and place that count here, not the content.
TEST(CatalogInstall, InstalledByKind) {
    TempDir m;
    auto voice = item("v", "voice", "");
    EXPECT_FALSE(qorv::is_model_installed(m.path(), voice));
    testutil::write_file(m / "v/sub/tokens.txt", "");
    EXPECT_FALSE(qorv::is_model_installed(m.path(), voice));  // only in a sub-folder
    testutil::write_file(m / "v/pl-tokens.txt", "");
    EXPECT_FALSE(qorv::is_model_installed(m.path(), voice));  // no model: the reader lists none
    // The tokens file and the model may carry a prefix, as pl-tokens.txt does, but both must lie
    // directly in the voice's folder.
    testutil::write_file(m / "v/pl.onnx", "");
    EXPECT_TRUE(qorv::is_model_installed(m.path(), voice));
    // Still unpacking in the staging folder: not installed.
    testutil::write_file(qorv::download_staging_dir(m.path()) / "w-unpack/x/tokens.txt", "");
    // A staging folder named after the item does not count, even with a tokens file inside.
    EXPECT_FALSE(qorv::is_model_installed(m.path(), item("w", "voice", "")));

    auto llm = item("b", "llm", "");
    EXPECT_FALSE(qorv::is_model_installed(m.path(), llm));
    // A text model needs a gguf file in its own folder under llm; no engine is present here, and
    // the answer is still yes.
    testutil::write_file(m / "llm/b/x.gguf", "");
    EXPECT_TRUE(qorv::is_model_installed(m.path(), llm));

    auto asr = item("a", "asr", "");
    testutil::write_file(m / "asr/a/tokens.txt", "");
    EXPECT_FALSE(qorv::is_model_installed(m.path(), asr));  // no model files
    const fs::path fixtures = testutil::env_or_empty("FIXTURE_DIR");
    // The positive case needs real model files, so it runs only where the fixtures exist.
    if (fs::exists(fixtures / "asr")) {
        // The empty tokens.txt written above is already there, and the copy would fail on it
        // without overwrite_existing.
        fs::copy(fixtures / "asr", m / "asr/a",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        EXPECT_TRUE(qorv::is_model_installed(m.path(), asr));
    }
}

// A served speech-model archive lands in models/asr/<id>, and the check then finds it installed.
TEST(CatalogInstall, SpeechModelArchiveIsThenInstalled) {
    const fs::path fixtures = testutil::env_or_empty("FIXTURE_DIR");
    TempDir src;
    std::vector<testutil::ArchiveEntry> entries{{"sherpa-onnx-fixture/", "", "", true}};
    // The three model parts and the tokens are packed under a top folder whose name differs from
    // the item id, so the install has to strip it to end up in asr/fixture-asr.
    for (const char* f : {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"})
        entries.push_back(
            {std::string("sherpa-onnx-fixture/") + f, read_file(fixtures / "asr" / f)});
    ArchiveServer s;
    s.files["/asr.tar.bz2"] = archive_bytes(src, entries);
    TempDir models;
    auto it = item("fixture-asr", "asr", s.srv.url("/asr.tar.bz2"));
    // Checked before the install as well, so that the later yes can only come from it.
    EXPECT_FALSE(qorv::is_model_installed(models.path(), it));
    auto got = qorv::install_catalog_item(models.path(), it, nullptr, nullptr);
    ASSERT_TRUE(got) << got.error().chain();
    EXPECT_EQ(*got, models / "asr/fixture-asr");
    EXPECT_TRUE(qorv::is_model_installed(models.path(), it));
}

TEST(CatalogInstall, TagAndNames) {
    // Blanks and line ends around the tag are trimmed, and a lone b is still accepted.
    EXPECT_EQ(qorv::llama_tag_from_body("  b4123\r\n"), "b4123");
    EXPECT_EQ(qorv::llama_tag_from_body("b"), "b");
    // Too long, wrong first letter, a letter among the digits, and nothing at all: each one falls
    // back to the fixed tag, so a bad answer still yields a usable download address.
    for (const char* bad : {"b12345678901", "c123", "b12a", "", "  "})
        EXPECT_EQ(qorv::llama_tag_from_body(bad), "b12110") << bad;
    EXPECT_EQ(qorv::model_file_name("https://h/x/Bielik-1.5B-v3.0-Instruct.Q8_0.gguf"),
              "Bielik-1.5B-v3.0-Instruct.Q8_0.gguf");
    // The name is the last part of the address. When that is empty or two dots, a fixed name is
    // used, so the file cannot land outside the model's folder.
    EXPECT_EQ(qorv::model_file_name("https://h/x/"), "model.gguf");
    EXPECT_EQ(qorv::model_file_name("https://h/x/.."), "model.gguf");
    EXPECT_EQ(qorv::llama_engine_address("https://g/ggml-org/llama.cpp/releases", "b5"),
              "https://g/ggml-org/llama.cpp/releases/download/b5/llama-b5-bin-ubuntu-x64.zip");
}

// Text model: the engine comes first, over https only, with its run bit set.
TEST(CatalogInstall, TextModelFetchesEngineOverHttps) {
    TempDir t;
    // Serves as the server's certificate and, further down, as the authority the client trusts, so
    // the https check stays switched on during the test.
    testutil::TestCertificate cert(t.path());
    ASSERT_TRUE(cert.ok);
    httplib::SSLServer https(cert.cert.c_str(), cert.key.c_str());
    ASSERT_TRUE(https.is_valid());
    std::string zip = archive_bytes(t, {{"build/bin/llama-server", "#!/bin/sh\n"}}, true);
    // Counted on the server's threads and read by the test, hence atomic. The count is what tells
    // a reused engine from a fetched one.
    std::atomic<int> engine_fetches{0};
    https.Get(R"(/ggml-org/llama.cpp/releases/latest/download/nightly-tag.txt)",
              [](const httplib::Request&, httplib::Response& res) {
                  // The blank and the newline must be trimmed before the tag goes into the
                  // engine's address; otherwise the next handler would not match.
                  res.set_content(" b777\n", "text/plain");
              });
    https.Get(R"(/ggml-org/llama.cpp/releases/download/b777/llama-b777-bin-ubuntu-x64.zip)",
              [&](const httplib::Request&, httplib::Response& res) {
                  ++engine_fetches;
                  res.set_content(zip, "application/zip");
              });
    https.Get("/m/model.Q8_0.gguf", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("GGUF", "application/octet-stream");
    });
    int port = https.bind_to_any_port("127.0.0.1");
    std::thread th([&] { https.listen_after_bind(); });
    std::string root = "https://127.0.0.1:" + std::to_string(port);
    // The engine's addresses are looked up under this root, while the model's address is complete
    // in the item itself.
    setenv("QORV_NET_ROOT", root.c_str(), 1);
    // Without this the client would not accept the test's certificate, and every download below
    // would fail.
    qorv::http::set_ca_file(cert.cert.string());

    TempDir models;
    auto it = item("bielik", "llm", root + "/m/model.Q8_0.gguf");
    auto got = qorv::install_catalog_item(models.path(), it, nullptr, nullptr);
    ASSERT_TRUE(got) << got.error().chain();
    // The file keeps the last part of its address as its name, inside a folder named after the
    // item.
    EXPECT_EQ(read_file(models / "llm/bielik/model.Q8_0.gguf"), "GGUF");
    auto server = qorv::llm_runtime_dir(models.path());
    ASSERT_TRUE(server);
    EXPECT_NE(fs::status(*server).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The downloaded engine archive is not kept once it has been unpacked.
    EXPECT_FALSE(fs::exists(qorv::download_staging_dir(models.path()) / "llama-b777.zip"));
    // What came is recorded, for the check before each start.
    EXPECT_TRUE(qorv::check_installed_files(qorv::llm_runtime_folder(models.path())));
    // A second text model reuses the engine.
    ASSERT_TRUE(
        qorv::install_catalog_item(models.path(), item("other", "llm", it.url), nullptr, nullptr));
    // Still one after two installs: an engine that matches its record is not downloaded again.
    EXPECT_EQ(engine_fetches.load(), 1);
    // One whose engine changed since its install fetches it again.
    testutil::write_file(*server, "#!/bin/sh\necho planted\n");
    ASSERT_TRUE(
        qorv::install_catalog_item(models.path(), item("third", "llm", it.url), nullptr, nullptr));
    EXPECT_EQ(engine_fetches.load(), 2);
    EXPECT_EQ(read_file(*server), "#!/bin/sh\n");
    // The record was renewed along with the engine, so the check passes again.
    EXPECT_TRUE(qorv::check_installed_files(qorv::llm_runtime_folder(models.path())));

    // Plain http is refused for the engine.
    setenv("QORV_NET_ROOT", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // An empty models folder, so that the engine really has to be fetched; in the first one it is
    // already installed and the address would not be used.
    TempDir fresh;
    // The model's own address is still https. Only the engine's has changed, and that is enough to
    // fail the whole install.
    auto refused = qorv::install_catalog_item(fresh.path(), it, nullptr, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(qorv::llm_runtime_dir(fresh.path()));

    unsetenv("QORV_NET_ROOT");
    // The certificate file is a setting for the whole process, like the variable above, so both
    // are cleared for the tests that follow.
    qorv::http::set_ca_file("");
    // Must come before the join, because the thread returns only once the server has been stopped.
    https.stop();
    th.join();
}

}  // namespace
