// needs: exe
// The selection keeper against the real X server: a selection read whole (every target, a large
// one through INCR), the keeper started from the built program taking it over and serving it to
// xclip byte for byte (large formats in INCR pieces), TARGETS and TIMESTAMP answered, and its end
// once another client owns every selection it held or the X server goes. It never takes a
// selection the user copied meanwhile, and it keeps none of our descriptors.
#include "platform/selection_keeper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/x11_selections.h"
#include "sound_server.h"
#include "test_util.h"
#include "x11_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SelectionContent;
using platform::SelectionTarget;

// The peer program is looked up beside the running test binary, through the /proc/self/exe link,
// so the current directory of the test run plays no part.
fs::path peer_exe() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "x11_clipboard_peer";
}
fs::path program() { return testutil::env_or_empty("QORV_VOICE_EXE"); }

// The same `n` and `seed` give the same bytes on each run, because the output of std::mt19937 is
// fixed by the standard. The cast keeps the low 8 bits of each number, so zero bytes turn up too,
// which shows whether a path treats the data as a C string.
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = char(gen());
    return out;
}

// What a new client pastes: xclip's output for `target`, or nothing when it failed.
std::optional<std::string> xclip_out(const std::string& selection, const std::string& target) {
    testutil::TempDir dir;
    const fs::path file = dir / "out";
    // The output goes through a file, which has to be read before `dir` leaves scope. A failed
    // xclip gives nullopt, so a refused target can be told from an empty one.
    auto r = testutil::run_process({"/usr/bin/xclip", "-selection", selection, "-o", "-t", target},
                                   {}, file);
    if (r.status != 0) return std::nullopt;
    return testutil::read_file(file);
}

// The user copies `text` with xclip, which stays behind as the owner.
void xclip_in(const std::string& selection, const std::string& text) {
    testutil::TempDir dir;
    testutil::write_file(dir / "in", text);
    // The redirection matters: the xclip that stays in the background would otherwise inherit our
    // output and could keep it open after the command returned.
    testutil::run_process({"/bin/sh", "-c",
                           "exec /usr/bin/xclip -selection " + selection + " -i '" +
                               (dir / "in").string() + "' >/dev/null 2>&1"});
    // The command can return before the background xclip owns the selection, so this polls until a
    // paste gives `text` back. After 200 tries it gives up without a word, and the caller's own
    // checks have to catch that.
    for (int i = 0; i < 200 && xclip_out(selection, "UTF8_STRING") != text; ++i)
        std::this_thread::sleep_for(10ms);
}

// A program of the user that copied: owns `selection` with these targets until another takes it.
struct Owner {
    // Declared before `client`, so it is destroyed after it: the files stay in place for as long
    // as the peer may read them.
    testutil::TempDir dir;
    std::unique_ptr<testutil::X11TestClient> client;
    Owner(const std::string& selection, const std::vector<std::pair<std::string, std::string>>& t) {
        // The peer's arguments are the word "own", the selection, then pairs of target and file.
        // Two targets give: own CLIPBOARD UTF8_STRING <dir>/1 image/png <dir>/2.
        std::vector<std::string> args{"own", selection};
        int n = 0;
        for (const auto& [target, bytes] : t) {
            // The files are numbered because a target such as image/png holds a slash and cannot
            // serve as a file name.
            const fs::path file = dir / std::to_string(++n);
            testutil::write_file(file, bytes);
            args.push_back(target);
            args.push_back(file.string());
        }
        client = std::make_unique<testutil::X11TestClient>(args, peer_exe().string());
    }
    // Check this before reading the selection: the peer runs in a process of its own, and a read
    // made too early would find no owner or the previous one.
    bool owned() { return client->wait_for("owned ", testutil::kPatienceMs).has_value(); }
    bool cleared() { return client->wait_for("cleared", testutil::kPatienceMs).has_value(); }
};

// A client's first answer for `target`: the type of the reply property ("INCR" when the data
// comes in pieces), and for TIMESTAMP its value; empty when the owner refused.
struct FirstReply {
    std::string type;
    std::uint32_t value = 0;
};
// Plays a fresh client that makes just the first step of a transfer. It asks with a connection and
// window of its own, waits for the SelectionNotify and looks at the property without deleting it,
// so an INCR transfer is never carried on. A timeout leaves the result empty, just as a refusal
// does.
FirstReply first_reply(const std::string& selection, const std::string& target) {
    FirstReply out;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // With only_if_exists at 0 an unknown name is created, so a target nobody has used yet still
    // makes a valid request and the refusal comes from the owner. XCB replies are malloc'ed, hence
    // the free.
    auto atom = [&](const std::string& name) {
        auto* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    };
    // The window is never mapped. It is needed as the requestor, since the owner puts its answer
    // in a property of this window.
    const xcb_window_t w = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t prop = atom("FIRST_REPLY");
    xcb_convert_selection(c, w, atom(selection), atom(target), prop, XCB_CURRENT_TIME);
    // XCB buffers requests and polling does not send them, so without the flush the loop below
    // would wait for an answer to a question still in our own buffer.
    xcb_flush(c);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        // The top bit marks an event sent by another client with SendEvent, which is how an owner
        // delivers a SelectionNotify. Without the mask the type would read 159 (31 + 128) and
        // never match.
        const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        // Looked up before the event is freed below. A property of None is how an owner says that
        // it does not convert to this target.
        const bool refused =
            notify && reinterpret_cast<xcb_selection_notify_event_t*>(e)->property == XCB_NONE;
        std::free(e);
        if (!notify) continue;
        if (refused) break;
        // The length counts 32-bit units, so 1 fetches at most 4 bytes: enough for the type and a
        // timestamp, whatever the size of the data.
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        if (r) {
            // The name in the reply is not zero-terminated, so it is copied by its length.
            auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, r->type), nullptr);
            if (name)
                out.type.assign(xcb_get_atom_name_name(name),
                                std::size_t(xcb_get_atom_name_name_length(name)));
            // Filled for any 32-bit answer: for INCR it is the announced size and for TARGETS the
            // first atom. It is a time just when TIMESTAMP was asked for.
            if (r->format == 32 && xcb_get_property_value_length(r) >= 1)
                std::memcpy(&out.value, xcb_get_property_value(r), 4);
            std::free(name);
            std::free(r);
        }
        break;
    }
    xcb_disconnect(c);
    return out;
}

// Large data compared without printing it.
::testing::AssertionResult same_bytes(const std::optional<std::string>& got,
                                      const std::string& want) {
    // Nothing at all is a failure even when `want` is empty.
    if (got && *got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (got ? std::to_string(got->size()) + " bytes" : std::string("nothing"))
           << ", not the " << want.size() << " expected";
}

// The pointer leads into `c.targets`, so it is good only while that content lives unchanged. Null
// means the target is not there, which is why the tests assert on it before using it.
const SelectionTarget* find_target(const SelectionContent& c, const std::string& name) {
    for (const auto& t : c.targets)
        if (t.target == name) return &t;
    return nullptr;
}

class SelectionKeeper : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, while TearDown still runs, with an empty list.
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    }
    // The keeper started with `contents`; it is ours to reap.
    platform::KeeperStart keep(const std::vector<SelectionContent>& contents) {
        auto started = platform::start_selection_keeper(program(), contents, 10s);
        // A pid of 0 means that no keeper stayed behind, so there is nothing to reap.
        if (started.pid) keepers.push_back(pid_t(started.pid));
        return started;
    }
    void TearDown() override {
        for (pid_t pid : keepers) testutil::ended_within(pid, 0ms);  // one still running is ended
    }
    std::vector<pid_t> keepers;
};

// Works on bytes alone, so it is a plain TEST and runs without a display too.
TEST(SelectionMessage, RoundTripsAndRefusesADamagedOne) {
    // The samples cover text outside ASCII, a zero byte inside the data (the explicit length 7
    // keeps it from ending the string), two 32-bit items in 8 bytes, and a selection with no
    // targets.
    const std::vector<SelectionContent> contents{
        {.selection = "CLIPBOARD",
         .owner = 0x1200004,
         .targets = {{"UTF8_STRING", "UTF8_STRING", 8, "zażółć"},
                     {"image/png", "image/png", 8, std::string("\x89PNG\0\r\n", 7)},
                     {"SOME_ATOMS", "ATOM", 32, std::string(8, '\x01')}}},
        {.selection = "PRIMARY", .owner = 7, .targets = {}}};
    const std::string message = platform::encode_selections(contents);
    auto back = platform::decode_selections(message);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].owner, 0x1200004u);
    ASSERT_EQ((*back)[0].targets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*back)[0].targets[i].target, contents[0].targets[i].target);
        EXPECT_EQ((*back)[0].targets[i].type, contents[0].targets[i].type);
        EXPECT_EQ((*back)[0].targets[i].format, contents[0].targets[i].format);
        EXPECT_EQ((*back)[0].targets[i].data, contents[0].targets[i].data);
    }
    EXPECT_EQ((*back)[1].selection, "PRIMARY");

    // These two messages come from the encoder itself, so their framing is right and the decoder
    // has to refuse what they say. X knows formats of 8, 16 and 32 bits, and 5 bytes are not a
    // whole number of 4-byte items.
    std::string bad_format = platform::encode_selections(
        {{.selection = "CLIPBOARD", .owner = 1, .targets = {{"X", "X", 12, "abc"}}}});
    std::string odd_items = platform::encode_selections(
        {{.selection = "CLIPBOARD", .owner = 1, .targets = {{"X", "ATOM", 32, "abcde"}}}});
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The replaced magic has 8 characters like the part it stands in for, so the length stays
    // right and the first bytes alone are wrong.
    for (const Row& row :
         {Row{"empty", ""}, Row{"another magic", "QORVSEL9" + message.substr(8)},
          Row{"cut short", message.substr(0, message.size() - 3)},
          Row{"something after it", message + "x"}, Row{"a format of 12 bits", bad_format},
          Row{"32-bit items in 5 bytes", odd_items}}) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(platform::decode_selections(row.bytes));
    }
}

TEST_F(SelectionKeeper, ServesEveryFormatByteForByteAndLargeOnesInPieces) {
    const std::string text = "Zażółć gęślą jaźń";
    // 3 << 20 is 3,145,728 bytes. Noise has no repeating pattern, so a piece that is lost, doubled
    // or out of order shows in the comparison.
    const std::string image = noise(3 << 20, 1);  // an image of a few MB
    Owner owner("CLIPBOARD", {{"UTF8_STRING", text}, {"image/png", image}});
    ASSERT_TRUE(owner.owned());
    // Checks the peer first: if it did not answer TARGETS with a list of atoms, a failed read
    // below would say nothing about our code.
    ASSERT_EQ(first_reply("CLIPBOARD", "TARGETS").type, "ATOM");

    auto read = platform::read_selection("CLIPBOARD", 5s);
    ASSERT_TRUE(read.content) << read.error;
    ASSERT_TRUE(find_target(*read.content, "UTF8_STRING"));
    EXPECT_EQ(find_target(*read.content, "UTF8_STRING")->data, text);
    ASSERT_TRUE(find_target(*read.content, "image/png"));
    EXPECT_TRUE(same_bytes(find_target(*read.content, "image/png")->data, image));
    // TARGETS and TIMESTAMP describe the owner; the keeper answers them itself.
    EXPECT_FALSE(find_target(*read.content, "TARGETS"));
    EXPECT_FALSE(find_target(*read.content, "TIMESTAMP"));

    auto started = keep({*read.content});
    ASSERT_EQ(started.owned, std::vector<std::string>{"CLIPBOARD"})
        << ::testing::PrintToString(started.problems);
    EXPECT_TRUE(owner.cleared());  // the keeper took it from the owner

    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), text);
    EXPECT_TRUE(same_bytes(xclip_out("clipboard", "image/png"), image));
    auto targets = xclip_out("clipboard", "TARGETS");
    ASSERT_TRUE(targets);
    // xclip prints one target per line. The newline in the search keeps a name from matching the
    // beginning of a longer one.
    for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "image/png"})
        EXPECT_NE(targets->find(std::string(t) + "\n"), std::string::npos)
            << t << " in " << *targets;
    EXPECT_EQ(first_reply("CLIPBOARD", "image/png").type, "INCR");
    EXPECT_EQ(first_reply("CLIPBOARD", "UTF8_STRING").type, "UTF8_STRING");
    // A value of 0 would be CurrentTime, that is, no real time of taking the selection.
    const FirstReply stamp = first_reply("CLIPBOARD", "TIMESTAMP");
    EXPECT_EQ(stamp.type, "INTEGER");
    EXPECT_NE(stamp.value, 0u);
    EXPECT_EQ(first_reply("CLIPBOARD", "text/html").type, "");  // refused: never offered

    // Read back from the keeper, whose answer comes in pieces, the large format is whole too.
    auto again = platform::read_selection("CLIPBOARD", 5s);
    ASSERT_TRUE(again.content) << again.error;
    ASSERT_TRUE(find_target(*again.content, "image/png"));
    EXPECT_TRUE(same_bytes(find_target(*again.content, "image/png")->data, image));

    // The keeper holds CLIPBOARD alone, so this one copy must end it. The paste after its end
    // shows that its exit left the new owner's selection in place.
    xclip_in("clipboard", "nowa kopia");
    EXPECT_TRUE(testutil::ended_within(pid_t(started.pid), 5s));
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "nowa kopia");
}

TEST_F(SelectionKeeper, EndsOnceAnotherClientOwnsEverySelectionItHeld) {
    Owner clipboard("CLIPBOARD", {{"UTF8_STRING", "schowek"}});
    Owner primary("PRIMARY", {{"UTF8_STRING", "zaznaczenie"}});
    ASSERT_TRUE(clipboard.owned());
    ASSERT_TRUE(primary.owned());
    std::vector<SelectionContent> contents;
    // The order of reading matters to the check below, which expects the selections taken to be
    // listed in the order they were handed over.
    for (const char* s : {"CLIPBOARD", "PRIMARY"}) {
        auto read = platform::read_selection(s, 5s);
        ASSERT_TRUE(read.content) << s << ": " << read.error;
        contents.push_back(*read.content);
    }
    auto started = keep(contents);
    EXPECT_EQ(started.owned, (std::vector<std::string>{"CLIPBOARD", "PRIMARY"}))
        << ::testing::PrintToString(started.problems);
    EXPECT_TRUE(clipboard.cleared());
    EXPECT_TRUE(primary.cleared());

    xclip_in("clipboard", "kopia użytkownika");
    // Still there for PRIMARY.
    EXPECT_EQ(xclip_out("primary", "UTF8_STRING"), "zaznaczenie");
    // With WNOHANG, 0 means that the child exists and has not ended. Losing CLIPBOARD must not end
    // the keeper while it still serves PRIMARY.
    EXPECT_EQ(waitpid(pid_t(started.pid), nullptr, WNOHANG), 0);
    xclip_in("primary", "nowe zaznaczenie");
    EXPECT_TRUE(testutil::ended_within(pid_t(started.pid), 5s));
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "kopia użytkownika");
}

TEST_F(SelectionKeeper, LeavesASelectionTheUserCopiedMeanwhile) {
    Owner owner("CLIPBOARD", {{"UTF8_STRING", "stara treść"}});
    ASSERT_TRUE(owner.owned());
    auto read = platform::read_selection("CLIPBOARD", 5s);
    ASSERT_TRUE(read.content) << read.error;
    // The copy comes after the read, so what the keeper is handed is out of date when it starts.
    // Waiting for `cleared` makes sure that the old owner has lost the selection by then.
    xclip_in("clipboard", "kopia w międzyczasie");
    ASSERT_TRUE(owner.cleared());

    auto started = keep({*read.content});
    EXPECT_TRUE(started.owned.empty());
    EXPECT_EQ(started.pid, 0);  // it held nothing and is gone
    ASSERT_EQ(started.problems.size(), 1u);
    EXPECT_NE(started.problems[0].find("CLIPBOARD: another program owns it now"), std::string::npos)
        << started.problems[0];
    EXPECT_EQ(xclip_out("clipboard", "UTF8_STRING"), "kopia w międzyczasie");
}

TEST_F(SelectionKeeper, RunsInASessionOfItsOwnWithNoneOfOurDescriptors) {
    // A pipe such as a test's or a terminal's, open in the starting process without close-on-exec.
    int fds[2];
    // pipe() sets no close-on-exec flag, so a started program inherits both ends unless they are
    // closed on purpose. Both ends have the same inode, and one fstat is enough to recognise
    // either.
    ASSERT_EQ(pipe(fds), 0);
    struct stat ours {};
    ASSERT_EQ(fstat(fds[1], &ours), 0);
    Owner owner("CLIPBOARD", {{"UTF8_STRING", "treść"}});
    ASSERT_TRUE(owner.owned());
    auto read = platform::read_selection("CLIPBOARD", 5s);
    ASSERT_TRUE(read.content) << read.error;
    auto started = keep({*read.content});
    ASSERT_TRUE(started.pid) << ::testing::PrintToString(started.problems);
    const pid_t pid = pid_t(started.pid);

    // A process whose session id equals its pid leads a session of its own, apart from ours and
    // from our terminal.
    EXPECT_EQ(getsid(pid), pid);
    const fs::path fd_dir = fs::path("/proc") / std::to_string(pid) / "fd";
    for (int fd : {0, 1, 2}) EXPECT_EQ(fs::read_symlink(fd_dir / std::to_string(fd)), "/dev/null");
    for (const auto& e : fs::directory_iterator(fd_dir)) {
        const std::string link = fs::read_symlink(e.path()).string();
        const int fd = std::stoi(e.path().filename().string());
        if (fd <= 2) continue;
        // Its X connection, nothing else of ours (the message socket is closed by now).
        EXPECT_TRUE(link.starts_with("socket:")) << fd << " -> " << link;
        struct stat st {};
        // stat follows the /proc link to the open object itself, so it works for sockets and
        // pipes, which have no path. A descriptor closed in the meantime makes it fail and is
        // passed over.
        if (stat(e.path().c_str(), &st) == 0) {
            EXPECT_NE(st.st_ino, ours.st_ino) << link;
        }
    }
    // Closed only now: the pipe had to be open when the keeper was started for the check to mean
    // anything.
    close(fds[0]);
    close(fds[1]);
    xclip_in("clipboard", "koniec");
    EXPECT_TRUE(testutil::ended_within(pid, 5s));
}

TEST_F(SelectionKeeper, EndsWithTheXServer) {
    // An X server of this test's own, so that ending it touches no other test; -noreset, so
    // that it takes the next client at once after one leaves.
    testutil::TempDir dir;
    const fs::path display_file = dir / "display";
    // -displayfd lets Xvfb pick a free display and write its number to descriptor 3, here a file.
    // The exec keeps the shell's pid for Xvfb, so the SIGTERM below reaches the server itself.
    const pid_t xvfb =
        testutil::spawn({"/bin/sh", "-c",
                         "exec Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp -noreset 3>'" +
                             display_file.string() + "' >/dev/null 2>&1"});
    std::string number;
    // Waits up to about 5 s for the number. Whitespace is stripped because the number is followed
    // by a newline, which would spoil the ":N" built from it.
    for (int i = 0; i < 500 && number.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        number = testutil::read_file(display_file);
        number.erase(std::remove_if(number.begin(), number.end(), ::isspace), number.end());
    }
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string saved_display = testutil::env_or_empty("DISPLAY");
    // The peer, the read and the keeper all find their server through DISPLAY, so it has to change
    // before the first of them starts.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    pid_t keeper = 0;
    {
        Owner owner("CLIPBOARD", {{"UTF8_STRING", "na chwilę"}});
        // Plain ifs instead of ASSERT: an ASSERT would leave the function before the server is
        // ended and DISPLAY restored. A failed step leaves `keeper` at 0, which is reported after
        // that.
        if (owner.owned()) {
            auto read = platform::read_selection("CLIPBOARD", 5s);
            if (read.content) keeper = pid_t(keep({*read.content}).pid);
        }
        kill(xvfb, SIGTERM);
        EXPECT_TRUE(testutil::ended_within(xvfb, 10s));
    }
    setenv("DISPLAY", saved_display.c_str(), 1);
    ASSERT_NE(keeper, 0) << "the keeper did not take the selection on the private server";
    // Nobody took the selection over, so the loss of the server is what must end the keeper.
    EXPECT_TRUE(testutil::ended_within(keeper, 5s));
}

}  // namespace
