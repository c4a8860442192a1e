// The selection keeper: the program, quitting while it owns a selection, reads every format of it
// (x11_selection_read.cpp) and starts its own file as the keeper, which takes the selection over
// and answers for it like any owner (TARGETS, TIMESTAMP, each format, INCR for the large ones)
// until another client owns it. The program waits for the keeper's word that it owns them, so
// the selection never stands without an owner.
#include "platform/selection_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/x11_selections.h"
#include "xcb_util.h"

extern char** environ;

namespace platform {
namespace {

using xcb::Clock;
using xcb::Event;

// Both sides rely on this number: spawn_keeper puts the socket there and run_selection_keeper
// reads and answers on it.
constexpr int kMessageFd = 3;
constexpr std::string_view kMagic = "QORVSEL1";
// INCR above this size and pieces of it: the largest request without the big-requests
// extension, which many clients expect whatever the server allows.
constexpr std::size_t kMaxPiece = 256 * 1024;
// A transfer whose requestor stops taking pieces is given up after this long.
constexpr auto kTransferIdle = std::chrono::seconds(30);

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// --- The message -------------------------------------------------------------------------

void put_number(std::string& out, std::uint64_t n) {
    // Lowest byte first, always eight bytes: 300 becomes 2c 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) out += char((n >> (8 * i)) & 0xff);
}
// The length goes first, so the text may hold any byte, zeros and newlines included.
void put_text(std::string& out, std::string_view s) {
    put_number(out, s.size());
    out += s;
}

// A cursor over the message. `ok` never returns to true after a failure, so a caller may read
// several fields and check once; text() then yields empty strings.
struct MessageReader {
    std::string_view rest;
    bool ok = true;
    std::uint64_t number() {
        if (rest.size() < 8) {
            ok = false;
            return 0;
        }
        std::uint64_t n = 0;
        // The cast through uint8_t keeps a byte such as 0x80 from being sign-extended and filling
        // all higher bits.
        for (int i = 0; i < 8; ++i)
            n |= std::uint64_t(std::uint8_t(rest[std::size_t(i)])) << (8 * i);
        rest.remove_prefix(8);
        return n;
    }
    std::string text() {
        const std::uint64_t n = number();
        // The length is compared with what is left before anything is copied, so a damaged length
        // neither reads past the end nor asks for huge memory.
        if (!ok || n > rest.size()) {
            ok = false;
            return {};
        }
        std::string s(rest.substr(0, std::size_t(n)));
        rest.remove_prefix(std::size_t(n));
        return s;
    }
};

// --- The keeper -----------------------------------------------------------------------------

struct Format {
    xcb_atom_t type;
    // Bits in one unit of the data: 8, 16 or 32, as decode_selections enforces. Property lengths
    // are counted in these units, not in bytes.
    std::uint8_t format;
    // Shared with the transfers under way, so these can finish after the selection has gone to
    // another client and its entry in held_ is erased.
    std::shared_ptr<const std::string> data;
};

// A large answer under way: the requestor deletes the property for each next piece.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    Format value;
    // Bytes already written. When it reaches the size of the data, one empty piece is still owed.
    std::size_t sent = 0;
    Clock::time_point idle_until;
};

// Owns the selections through one window and answers for them. set_time comes first, because
// requests are measured against that time; then take is called for each selection, and serve runs
// until nothing is left to do. The connection is held by reference and must outlive the keeper.
class Keeper {
  public:
    explicit Keeper(const xcb::Connection& c)
        : c_(c),
          window_(c.make_window()),
          targets_(c.atom("TARGETS")),
          timestamp_(c.atom("TIMESTAMP")),
          incr_(c.atom("INCR")) {
        // The server's limit counts four-byte units: 65535 units are 262140 bytes, and less 512
        // for the request's own header the piece is 261628, just under kMaxPiece. The test against
        // 1024 keeps the subtraction from wrapping on a tiny limit.
        const std::size_t largest = std::size_t(xcb_get_maximum_request_length(c.get())) * 4;
        piece_ = std::min(kMaxPiece, largest > 1024 ? largest - 512 : largest);
    }

    // Takes `content`'s selection when its owner is still the one that was read; the report
    // line.
    std::string take(const SelectionContent& content, xcb_timestamp_t time) {
        xcb_connection_t* c = c_.get();
        const xcb_atom_t selection = c_.atom(content.selection);
        std::map<xcb_atom_t, Format> formats;
        for (const auto& t : content.targets) {
            formats[c_.atom(t.target)] = {c_.atom(t.type), t.format,
                                          std::make_shared<const std::string>(t.data)};
        }
        // No other client runs between the look at the owner and the change of it.
        xcb_grab_server(c);
        // Compared with the owner seen when the content was read: if it has changed, a newer
        // selection stands, and taking it over would replace that with old data. The atoms were
        // looked up earlier to keep the grab short.
        const xcb_window_t owner = c_.selection_owner(selection);
        if (owner == content.owner) xcb_set_selection_owner(c, window_, selection, time);
        xcb_ungrab_server(c);
        xcb_flush(c);
        if (owner != content.owner)
            return "lost " + content.selection + ": another program owns it now";
        // Setting the owner has no reply, and the server silently ignores it when the time is
        // older than the selection's last change, so the result is asked for.
        if (c_.selection_owner(selection) != window_)
            return "lost " + content.selection + ": the server refused the ownership";
        // Recorded only once the ownership is confirmed, since serve runs for as long as an entry
        // is here.
        held_[selection] = std::move(formats);
        return "owned " + content.selection;
    }

    // Must be the same server time that take is given: it is the answer to TIMESTAMP and the limit
    // below which requests are refused.
    void set_time(xcb_timestamp_t t) { time_ = t; }
    xcb_window_t window() const { return window_; }

    // Until every selection went to another client and every transfer is over, or the
    // connection ends.
    void serve() {
        // Losing the last selection is not enough to stop: a requestor in the middle of a large
        // transfer still gets its remaining pieces.
        while (!held_.empty() || !transfers_.empty()) {
            // A day is only a far deadline for when no transfer is under way; when it passes, the
            // loop simply waits again. Otherwise the earliest idle limit wakes it.
            Clock::time_point until = Clock::now() + std::chrono::hours(24);
            for (const auto& t : transfers_) until = std::min(until, t.idle_until);
            Event e = c_.next_event(until);
            // No event means either that the deadline passed or that the connection broke; only
            // the second ends the service.
            if (!e) {
                if (!c_.ok()) return;
                drop_idle_transfers();
                continue;
            }
            switch (xcb::event_type(e.get())) {
                case 0:  // an error: a requestor window that has gone
                    drop_transfers_of(reinterpret_cast<xcb_generic_error_t*>(e.get())->resource_id);
                    break;
                case XCB_SELECTION_REQUEST:
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(e.get()));
                    break;
                case XCB_SELECTION_CLEAR:
                    // Transfers already begun are left alone, as they hold their own reference to
                    // the data.
                    held_.erase(reinterpret_cast<xcb_selection_clear_event_t*>(e.get())->selection);
                    break;
                case XCB_PROPERTY_NOTIFY:
                    next_piece(*reinterpret_cast<xcb_property_notify_event_t*>(e.get()));
                    break;
                case XCB_DESTROY_NOTIFY:
                    drop_transfers_of(
                        reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window);
                    break;
                default:
                    break;
            }
        }
    }

  private:
    // Every request is answered with a SelectionNotify, a refused one too, or the requestor would
    // wait for its own timeout. The property is written before the event is sent, because the
    // requestor reads it as soon as the event arrives.
    void answer(const xcb_selection_request_event_t& r) {
        xcb_connection_t* c = c_.get();
        // An obsolete client names no property: the target's own name is used then.
        const xcb_atom_t property = r.property == XCB_NONE ? r.target : r.property;
        bool done = false;
        auto held = held_.find(r.selection);
        // A request from before our time is for the owner before us.
        const bool ours = held != held_.end() && (r.time == XCB_CURRENT_TIME || r.time >= time_);
        if (ours && r.target == targets_) {
            // TARGETS and TIMESTAMP are answered from the keeper's own state, so they are listed
            // in addition to the formats that were read.
            std::vector<xcb_atom_t> list{targets_, timestamp_};
            for (const auto& [target, value] : held->second) list.push_back(target);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(list.size()), list.data());
            done = true;
        } else if (ours && r.target == timestamp_) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_INTEGER,
                                32, 1, &time_);
            done = true;
        } else if (ours) {
            // A target that was not read leaves `done` false, which turns the answer into a
            // refusal.
            if (auto f = held->second.find(r.target); f != held->second.end()) {
                send_value(r.requestor, property, f->second);
                done = true;
            }
        }
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = done ? property : XCB_NONE;
        xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&n));
        xcb_flush(c);
    }

    // Writes a value that fits in one piece at once; a larger one is only announced here, and
    // next_piece sends the data as the requestor deletes the property. Lengths are passed in
    // units: 8 bytes of format 32 count as 2.
    void send_value(xcb_window_t requestor, xcb_atom_t property, const Format& value) {
        xcb_connection_t* c = c_.get();
        const std::size_t unit = value.format / 8;
        if (value.data->size() <= piece_) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, value.type,
                                value.format, std::uint32_t(value.data->size() / unit),
                                value.data->data());
            return;
        }
        // Too large for one request: announce the size, then a piece at each deletion; a
        // requestor that goes away ends its transfer.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE |
                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // Asked for before the INCR property is written: the requestor may delete that property at
        // once, and a deletion that is not reported to us would stall the transfer until it is
        // dropped as idle.
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, mask);
        const std::uint32_t size = std::uint32_t(value.data->size());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
        // The copied Format shares its data with held_, so a long transfer costs no second copy of
        // the bytes.
        transfers_.push_back({.requestor = requestor,
                              .property = property,
                              .value = value,
                              .sent = 0,
                              .idle_until = Clock::now() + kTransferIdle});
    }

    // Sends one piece for each deletion. With a piece of 261628, a value of 600000 bytes goes out
    // as 261628, 261628, 76744 and then an empty piece, which tells the requestor that it has
    // everything.
    void next_piece(const xcb_property_notify_event_t& p) {
        // Our own writes to the property are reported as well, with another state; answering those
        // would overwrite pieces that have not been read yet.
        if (p.state != XCB_PROPERTY_DELETE) return;
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            // Both must match, since one window can receive several formats at once through
            // different properties.
            if (it->requestor != p.window || it->property != p.atom) continue;
            xcb_connection_t* c = c_.get();
            const std::size_t unit = it->value.format / 8;
            // Cut to whole units, so that no 16- or 32-bit element is split between two pieces. It
            // becomes 0 once everything has been sent.
            std::size_t n = std::min(piece_ - piece_ % unit, it->value.data->size() - it->sent);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, p.window, p.atom, it->value.type,
                                it->value.format, std::uint32_t(n / unit),
                                it->value.data->data() + it->sent);
            xcb_flush(c);
            if (n == 0) {
                transfers_.erase(it);  // the closing empty piece is out
                return;
            }
            it->sent += n;
            it->idle_until = Clock::now() + kTransferIdle;
            return;
        }
    }

    // Also called with the resource of an X error; an id that is no requestor's window matches
    // nothing.
    void drop_transfers_of(std::uint32_t window) {
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == window; });
    }
    void drop_idle_transfers() {
        const auto now = Clock::now();
        // A deadline equal to now counts as passed, as serve wakes at exactly that time.
        std::erase_if(transfers_, [&](const Transfer& t) { return t.idle_until <= now; });
    }

    const xcb::Connection& c_;
    xcb_window_t window_;
    xcb_atom_t targets_, timestamp_, incr_;
    std::size_t piece_ = kMaxPiece;
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;
    // By selection, then by target. An entry stands from the confirmed take-over until the server
    // reports that another client owns the selection.
    std::map<xcb_atom_t, std::map<xcb_atom_t, Format>> held_;
    std::vector<Transfer> transfers_;
};

// Returns at end-of-file, so the sender has to shut down its writing side. A read error ends it as
// well, with whatever has arrived by then.
std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return out;
    }
}

// For sockets only, as it uses send: MSG_NOSIGNAL keeps a reader that has gone from ending the
// keeper with SIGPIPE. A failed send drops the rest without a report.
void send_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s.remove_prefix(std::size_t(n));
    }
}

// --- Starting the keeper -----------------------------------------------------------------

// Waits for `fd` to be ready for `events` until `until`; false when the time ran out.
bool ready(int fd, short events, Clock::time_point until) {
    // The time left is worked out anew in each round, so interruptions by signals do not extend
    // the wait. True can also mean a hang-up or an error, which the caller's next send or read
    // then finds.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, int(left));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

struct Spawned {
    // Zero when nothing was started; `error` then says why.
    pid_t pid = 0;
    std::string error;
};

// The keeper in a session of its own: the null device for its standard streams, the message
// socket as descriptor 3 and no other descriptor of ours, default signal handling.
Spawned spawn_keeper(const std::filesystem::path& program, int socket) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the socket is copied to 3 before everything from
    // 4 up is closed, its original number included.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, socket, kMessageFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kMessageFd + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    // Blocked and ignored signals are inherited through exec, so the mask is emptied and all
    // signals are set to their default.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Attributes take effect only when their flag is given. The new session detaches the keeper
    // from our terminal, so a hang-up there does not end it.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string path = program.string();
    std::string sw(kSwitchKeepSelections);
    char* argv[] = {path.data(), sw.data(), nullptr};
    Spawned out;
    // The error is the return value; errno is not used for it.
    const int err = posix_spawn(&out.pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) out = {0, "cannot start the selection keeper " + path + ": " + system_text(err)};
    return out;
}

// The running file itself, also when an update has renamed it meanwhile; its link in /proc
// when it was replaced.
std::filesystem::path running_program() {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For a replaced file the link's text ends in " (deleted)" and names no regular file;
    // /proc/self/exe itself still opens the file that is running.
    if (!ec && std::filesystem::is_regular_file(file, ec)) return file;
    return "/proc/self/exe";
}

void end_child(pid_t pid) {
    kill(pid, SIGKILL);
    // Until this reaps it, an ended child keeps its pid, so the kill above cannot reach another
    // process.
    waitpid(pid, nullptr, 0);
}

}  // namespace

// Layout: the magic, the number of selections, then for each its name, owner and number of
// targets, and for each target its name, type, format and data. decode_selections reads the fields
// in the same order, so the two must change together.
std::string encode_selections(const std::vector<SelectionContent>& contents) {
    std::string out(kMagic);
    put_number(out, contents.size());
    for (const auto& c : contents) {
        put_text(out, c.selection);
        put_number(out, c.owner);
        put_number(out, c.targets.size());
        for (const auto& t : c.targets) {
            put_text(out, t.target);
            put_text(out, t.type);
            put_number(out, t.format);
            put_text(out, t.data);
        }
    }
    return out;
}

// All or nothing: a short field, an unknown format or bytes left over at the end refuse the whole
// message, so the keeper never takes over a selection with half its formats.
std::optional<std::vector<SelectionContent>> decode_selections(std::string_view bytes) {
    if (!bytes.starts_with(kMagic)) return std::nullopt;
    MessageReader in{bytes.substr(kMagic.size())};
    std::vector<SelectionContent> out;
    const std::uint64_t count = in.number();
    // `ok` is tested in each round, so a damaged, enormous count stops at the first read that
    // fails.
    for (std::uint64_t i = 0; in.ok && i < count; ++i) {
        SelectionContent c;
        c.selection = in.text();
        c.owner = std::uint32_t(in.number());
        const std::uint64_t targets = in.number();
        for (std::uint64_t j = 0; in.ok && j < targets; ++j) {
            SelectionTarget t;
            t.target = in.text();
            t.type = in.text();
            const std::uint64_t format = in.number();
            t.data = in.text();
            // The keeper divides by format / 8 when it counts units, so only these three widths
            // may pass.
            if (format != 8 && format != 16 && format != 32) in.ok = false;
            if (t.data.size() % (format ? format / 8 : 1) != 0) in.ok = false;
            t.format = std::uint8_t(format);
            c.targets.push_back(std::move(t));
        }
        out.push_back(std::move(c));
    }
    if (!in.ok || !in.rest.empty()) return std::nullopt;
    return out;
}

KeeperStart start_selection_keeper(const std::filesystem::path& program,
                                   const std::vector<SelectionContent>& contents,
                                   std::chrono::milliseconds limit) {
    KeeperStart out;
    // One deadline for sending the message and for waiting for the report together.
    const auto until = Clock::now() + limit;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        out.problems.push_back("cannot talk to a selection keeper: " + system_text(errno));
        return out;
    }
    Spawned keeper = spawn_keeper(program, sv[1]);
    // Our copy of the keeper's end has to go, or the read below would never see end-of-file when
    // the keeper closes its own.
    close(sv[1]);
    if (!keeper.pid) {
        close(sv[0]);
        out.problems.push_back(keeper.error);
        return out;
    }
    // The keeper reads the whole message before it answers.
    const std::string message = encode_selections(contents);
    std::string_view rest = message;
    while (!rest.empty() && ready(sv[0], POLLOUT, until)) {
        // MSG_DONTWAIT lets a message larger than the socket's buffer go out in parts, with the
        // deadline checked between them, instead of blocking on a keeper that does not read.
        const ssize_t n = send(sv[0], rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            rest.remove_prefix(std::size_t(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    // Gives the keeper's read_all its end-of-file while our reading side stays open for the
    // report.
    shutdown(sv[0], SHUT_WR);
    // Its report ends when it closes the socket.
    std::string report;
    bool ended = false;
    // Skipped when the message did not go out whole; `ended` then stays false and the keeper is
    // killed below.
    while (rest.empty() && !ended && ready(sv[0], POLLIN, until)) {
        char buf[1024];
        const ssize_t n = read(sv[0], buf, sizeof buf);
        if (n > 0)
            report.append(buf, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    close(sv[0]);
    if (!ended) {
        end_child(keeper.pid);
        out.problems.push_back(rest.empty() ? "the selection keeper did not answer in time"
                                            : "the selection keeper did not take its message");
        return out;
    }
    // "owned CLIPBOARD" adds CLIPBOARD to `owned`, "lost PRIMARY: reason" adds "PRIMARY: reason"
    // to the problems, and any other line is passed on as a problem. A last line without a newline
    // counts too.
    for (std::size_t at = 0; at < report.size();) {
        std::size_t nl = report.find('\n', at);
        if (nl == std::string::npos) nl = report.size();
        const std::string line = report.substr(at, nl - at);
        at = nl + 1;
        if (line.starts_with("owned "))
            out.owned.push_back(line.substr(6));
        else if (line.starts_with("lost "))
            out.problems.push_back(line.substr(5));
        else if (!line.empty())
            out.problems.push_back("selection keeper: " + line);
    }
    if (out.owned.empty()) {
        end_child(keeper.pid);  // it holds nothing and ends by itself; reaped here
        if (out.problems.empty()) out.problems.push_back("the selection keeper said nothing");
    } else {
        out.pid = keeper.pid;  // init reaps it once this process has ended
    }
    return out;
}

// Empty when the arguments do not ask for a keeper, so the caller goes on as the normal program;
// otherwise the keeper has done its whole work and this is the exit code.
std::optional<int> run_selection_keeper(std::span<const std::string> args) {
    if (args.size() != 2 || args[1] != kSwitchKeepSelections) return std::nullopt;
    auto contents = decode_selections(read_all(kMessageFd));
    if (!contents) {
        send_all(kMessageFd, "error: a damaged message\n");
        return 2;
    }
    xcb::Connection conn;
    if (!conn.ok()) {
        send_all(kMessageFd, "error: cannot open the X display\n");
        return 1;
    }
    Keeper keeper(conn);
    // A real server time, not XCB_CURRENT_TIME: it is given out as TIMESTAMP and compared with the
    // times of requests.
    const xcb_timestamp_t now =
        conn.server_time(keeper.window(), conn.atom("QORV_KEEPER_TIME"), std::chrono::seconds(5));
    keeper.set_time(now);
    std::string report;
    for (const auto& c : *contents) report += keeper.take(c, now) + "\n";
    send_all(kMessageFd, report);
    // The program waits for this end-of-file, so the socket is closed before serve, which may run
    // for days.
    close(kMessageFd);
    keeper.serve();
    return 0;
}

// These names also go into the message and come back in the report, where keep_selections compares
// them.
std::string_view selection_name(Selection which) {
    return which == Selection::Clipboard ? "CLIPBOARD" : "PRIMARY";
}

bool clipboard_manager_running() {
    xcb::Connection conn;
    return conn.ok() && conn.selection_owner(conn.atom("CLIPBOARD_MANAGER")) != XCB_NONE;
}

ManagerHandOver hand_clipboard_to_manager(std::chrono::milliseconds limit) {
    xcb::Connection conn;
    if (!conn.ok()) return ManagerHandOver::NoManager;
    const xcb_atom_t manager = conn.atom("CLIPBOARD_MANAGER");
    if (conn.selection_owner(manager) == XCB_NONE) return ManagerHandOver::NoManager;
    const xcb_window_t window = conn.make_window();
    const xcb_atom_t property = conn.atom("QORV_CLIPBOARD_SAVED");
    // By the clipboard manager convention the manager fetches the formats from the clipboard's
    // owner before it replies, so the owner must be able to answer requests while this function
    // waits.
    xcb_convert_selection(conn.get(), window, manager, conn.atom("SAVE_TARGETS"), property,
                          XCB_CURRENT_TIME);
    xcb_flush(conn.get());
    const auto until = Clock::now() + limit;
    while (Event e = conn.next_event(until)) {
        if (xcb::event_type(e.get()) != XCB_SELECTION_NOTIFY) continue;
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e.get());
        // Only the reply to our own request counts; other notifications are passed over without
        // extending the deadline.
        if (n->requestor != window || n->selection != manager) continue;
        return n->property == XCB_NONE ? ManagerHandOver::Refused : ManagerHandOver::Saved;
    }
    return ManagerHandOver::NoAnswer;
}

KeptSelections keep_selections(std::span<const Selection> which, std::chrono::milliseconds limit) {
    KeptSelections out;
    const auto until = Clock::now() + limit;
    auto left = [&] {
        // Never below one millisecond, so a used-up limit still gives the next call a positive
        // time.
        return std::max(
            std::chrono::milliseconds(1),
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    };
    std::vector<SelectionContent> contents;
    for (Selection s : which) {
        const std::string name(selection_name(s));
        // With a limit of 5000 ms, a first read that takes its full 3000 leaves at most 2000 for
        // the second and for starting the keeper.
        SelectionRead read =
            read_selection(name, std::min(left(), std::chrono::milliseconds(3000)));
        if (read.content && read.content->targets.empty())
            out.problems.push_back(name + ": its owner gave no format");
        else if (read.content)
            contents.push_back(std::move(*read.content));
        else
            out.problems.push_back(name + ": " + read.error);
    }
    // No keeper is started with nothing to hold; the problems gathered so far say why.
    if (contents.empty()) return out;
    KeeperStart started = start_selection_keeper(running_program(), contents, left());
    // Walks the caller's list and not the report, so `kept` has the caller's order and holds only
    // what the keeper confirmed.
    for (Selection s : which) {
        if (std::find(started.owned.begin(), started.owned.end(), selection_name(s)) !=
            started.owned.end())
            out.kept.push_back(s);
    }
    out.problems.insert(out.problems.end(), started.problems.begin(), started.problems.end());
    out.keeper = started.pid;
    return out;
}

}  // namespace platform
