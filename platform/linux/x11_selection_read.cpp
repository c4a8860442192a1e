// Reading a selection whole: TARGETS, then every target with its type and bytes, as a new
// client would paste it, large ones through INCR. The keeper serves exactly what this read; the
// paste saves the user's clipboard with it, off the UI thread and within a bound.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/x11_selections.h"
#include "xcb_util.h"

namespace platform {
namespace {

using xcb::Clock;
using xcb::Event;
using xcb::Reply;

// Targets that ask the owner to do something or describe the selection itself; the keeper
// answers TARGETS and TIMESTAMP on its own and none of the others.
constexpr std::array kMetaTargets = {"TARGETS",         "TIMESTAMP",    "MULTIPLE",
                                     "SAVE_TARGETS",    "DELETE",       "INSERT_SELECTION",
                                     "INSERT_PROPERTY", "_QT_SELECTION"};

struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 8;
    std::string data;
};

class Reader {
  public:
    Reader(const xcb::Connection& c, xcb_atom_t selection, std::chrono::milliseconds limit)
        : c_(c),
          selection_(selection),
          until_(Clock::now() + limit),
          window_(c.make_window()),
          property_(c.atom("QORV_SELECTION_COPY")),
          incr_(c.atom("INCR")) {}
    ~Reader() { xcb_destroy_window(c_.get(), window_); }

    // The owner's answer for `target`; nothing when it refused or did not answer in time.
    std::optional<Property> convert(xcb_atom_t target) {
        xcb_connection_t* c = c_.get();
        xcb_delete_property(c, window_, property_);
        xcb_convert_selection(c, window_, selection_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c);
        auto notify = wait([&](const xcb_generic_event_t* e) {
            if (xcb::event_type(e) != XCB_SELECTION_NOTIFY) return false;
            auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == window_ && n->selection == selection_ && n->target == target;
        });
        if (!notify) return std::nullopt;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE)
            return std::nullopt;
        std::optional<Property> got = take_property();
        if (!got || got->type != incr_) return got;
        // INCR: each piece follows our deletion of the one before; an empty one ends it.
        Property whole{.type = XCB_NONE, .format = 8, .data = {}};
        for (;;) {
            auto piece_ready = wait([&](const xcb_generic_event_t* e) {
                if (xcb::event_type(e) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return p->window == window_ && p->atom == property_ &&
                       p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece_ready) return std::nullopt;
            std::optional<Property> piece = take_property();
            if (!piece) return std::nullopt;
            if (piece->data.empty()) return whole;
            whole.type = piece->type;
            whole.format = piece->format;
            whole.data += piece->data;
        }
    }

    // True once a wait ran into the end of the read's time.
    bool late() const { return late_; }

  private:
    template <typename Match>
    Event wait(Match match) {
        while (Event e = c_.next_event(until_)) {
            if (match(e.get())) return e;
        }
        late_ = Clock::now() >= until_;
        return nullptr;
    }

    // Reads our property whole and deletes it (which, in an INCR transfer, asks for the next
    // piece).
    std::optional<Property> take_property() {
        xcb_connection_t* c = c_.get();
        Property out;
        std::uint32_t offset = 0;  // in 32-bit units, as the request counts
        for (;;) {
            Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                c,
                xcb_get_property(c, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 1u << 22),
                nullptr));
            if (!r || r->type == XCB_NONE) return std::nullopt;
            out.type = r->type;
            out.format = r->format ? r->format : 8;
            const auto* value = static_cast<const char*>(xcb_get_property_value(r.get()));
            const auto bytes =
                std::size_t(xcb_get_property_value_length(r.get())) * std::size_t(out.format / 8);
            out.data.append(value, bytes);
            if (r->bytes_after == 0) break;
            offset = std::uint32_t(out.data.size() / 4);
        }
        xcb_delete_property(c, window_, property_);
        xcb_flush(c);
        return out;
    }

    const xcb::Connection& c_;
    xcb_atom_t selection_;
    Clock::time_point until_;  // of the whole read
    bool late_ = false;
    xcb_window_t window_;
    xcb_atom_t property_;
    xcb_atom_t incr_;
};

std::vector<xcb_atom_t> atoms_of(const Property& list) {
    std::vector<xcb_atom_t> out(list.data.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), list.data.data(), out.size() * 4);
    return out;
}

}  // namespace

SelectionRead read_selection(const std::string& selection, std::chrono::milliseconds limit) {
    xcb::Connection conn;
    if (!conn.ok()) return {std::nullopt, "cannot open the X display"};
    const xcb_atom_t sel = conn.atom(selection);
    const xcb_window_t owner = conn.selection_owner(sel);
    if (owner == XCB_NONE) return {std::nullopt, "the selection has no owner"};
    Reader reader(conn, sel, limit);
    constexpr const char* kLate = "the owner did not answer in time";
    std::optional<Property> list = reader.convert(conn.atom("TARGETS"));
    if (reader.late()) return {std::nullopt, kLate};
    if (!list || list->type != XCB_ATOM_ATOM || list->format != 32)
        return {std::nullopt, "the owner did not list its targets"};
    SelectionContent content{.selection = selection, .owner = owner, .targets = {}};
    std::vector<xcb_atom_t> seen;
    for (xcb_atom_t target : atoms_of(*list)) {
        if (target == XCB_NONE || std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
        std::string name = conn.atom_name(target);
        if (name.empty() ||
            std::find(kMetaTargets.begin(), kMetaTargets.end(), name) != kMetaTargets.end())
            continue;
        std::optional<Property> got = reader.convert(target);
        if (!got) continue;
        content.targets.push_back({.target = std::move(name),
                                   .type = conn.atom_name(got->type),
                                   .format = got->format,
                                   .data = std::move(got->data)});
    }
    if (reader.late()) return {std::nullopt, kLate};
    return {std::move(content), {}};
}

SelectionText read_selection_text(const std::string& selection, std::chrono::milliseconds limit) {
    xcb::Connection conn;
    if (!conn.ok()) return {};
    const xcb_atom_t sel = conn.atom(selection);
    SelectionText out{.text = std::nullopt, .owner = conn.selection_owner(sel)};
    if (out.owner == XCB_NONE) return out;
    Reader reader(conn, sel, limit);
    if (auto utf8 = reader.convert(conn.atom("UTF8_STRING")); utf8 && utf8->format == 8) {
        out.text = std::move(utf8->data);
    } else if (auto latin1 = reader.convert(XCB_ATOM_STRING); latin1 && latin1->format == 8) {
        std::string text;
        for (unsigned char ch : latin1->data) {
            if (ch < 0x80) {
                text += char(ch);
            } else {
                text += char(0xC0 | (ch >> 6));
                text += char(0x80 | (ch & 0x3F));
            }
        }
        out.text = std::move(text);
    }
    return out;
}

}  // namespace platform
