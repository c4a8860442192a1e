// The focused window's class and process on X11, through XCB on a connection of its own: a
// question about a window that has just gone comes back as an error value here, where Xlib would
// call the process-wide error handler. The process is the window's own word (_NET_WM_PID), or
// what the X server knows of the client that made it (X-Resource) when the window says nothing
// or names another host.
#include "platform/focused_window.h"

#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

std::string hex(xcb_window_t w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", unsigned(w));
    return buf;
}

// A property of `w` in `format`, or none (also when `w` is gone).
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name,
                                         xcb_atom_t type, std::uint8_t format) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), &err));
    std::free(err);
    if (!r || r->format != format || xcb_get_property_value_length(r.get()) <= 0) return nullptr;
    return r;
}

std::optional<WindowClass> class_of(xcb_connection_t* c, xcb_window_t w) {
    auto r = property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8);
    if (!r) return std::nullopt;
    // Two strings, each ended by a NUL: the instance, then the class.
    const std::string all(static_cast<const char*>(xcb_get_property_value(r.get())),
                          std::size_t(xcb_get_property_value_length(r.get())));
    const std::size_t nul = all.find('\0');
    WindowClass out;
    out.instance = all.substr(0, nul);
    if (nul != std::string::npos) {
        out.name = all.substr(nul + 1);
        out.name = out.name.substr(0, out.name.find('\0'));
    }
    if (out.instance.empty() && out.name.empty()) return std::nullopt;
    return out;
}

// An atom that some client has made already, else XCB_ATOM_NONE (no window can carry it then).
xcb_atom_t existing_atom(xcb_connection_t* c, const char* name) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), &err));
    std::free(err);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t active_window(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t atom = existing_atom(c, "_NET_ACTIVE_WINDOW");
    if (atom == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    auto r = property(c, root, atom, XCB_ATOM_WINDOW, 32);
    if (!r) return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

std::string this_host() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The process that made `w` by the window's own word: its _NET_WM_PID, taken only when its
// WM_CLIENT_MACHINE is this host. Why it is not taken, or empty with `pid` set.
std::string window_pid(xcb_connection_t* c, xcb_window_t w, int& pid) {
    pid = 0;
    const xcb_atom_t pid_atom = existing_atom(c, "_NET_WM_PID");
    auto id = pid_atom == XCB_ATOM_NONE ? nullptr : property(c, w, pid_atom, XCB_ATOM_CARDINAL, 32);
    if (!id) return "no _NET_WM_PID";
    auto machine = property(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 8);
    if (!machine) return "no WM_CLIENT_MACHINE";
    const std::string host(static_cast<const char*>(xcb_get_property_value(machine.get())),
                           std::size_t(xcb_get_property_value_length(machine.get())));
    if (host.c_str() != this_host()) return "made on host \"" + std::string(host.c_str()) + "\"";
    const std::uint32_t n = *static_cast<const std::uint32_t*>(xcb_get_property_value(id.get()));
    if (n == 0 || n > std::uint32_t(INT_MAX)) return "_NET_WM_PID " + std::to_string(n);
    pid = int(n);
    return {};
}

// The process of the client that made `w`, as the X server knows it (X-Resource 1.2), when the
// server runs on this host: it names our own process as ours. 0 with `why` otherwise.
int client_pid(xcb_connection_t* c, xcb_window_t w, std::string& why) {
    xcb_generic_error_t* err = nullptr;
    Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), &err));
    std::free(err);
    if (!version || version->server_major < 1 ||
        (version->server_major == 1 && version->server_minor < 2)) {
        why = "the X server cannot name a client's process";
        return 0;
    }
    auto pid_of = [c](std::uint32_t xid) -> int {
        xcb_res_client_id_spec_t spec{xid, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_generic_error_t* e = nullptr;
        Reply<xcb_res_query_client_ids_reply_t> r(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), &e));
        std::free(e);
        if (!r) return 0;
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
                xcb_res_client_id_value_value_length(it.data) < 1)
                continue;
            const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
            return pid > 0 && pid <= std::uint32_t(INT_MAX) ? int(pid) : 0;
        }
        return 0;
    };
    // Any id in a client's range names that client; our own range starts at our base.
    if (pid_of(xcb_get_setup(c)->resource_id_base) != int(getpid())) {
        why = "the X server runs on another host";
        return 0;
    }
    const int pid = pid_of(w);
    if (pid == 0) why = "the X server names no process for its client";
    return pid;
}

// The process that made `w`: the window's own word, its _NET_WM_PID, taken only when its
// WM_CLIENT_MACHINE is this host; else the X server's word for the window's client.
void add_owner(xcb_connection_t* c, xcb_window_t w, WindowClass& cls) {
    cls.no_pid = window_pid(c, w, cls.pid);
    if (cls.pid) {
        cls.pid_from = "_NET_WM_PID";
        return;
    }
    std::string why;
    cls.pid = client_pid(c, w, why);
    if (cls.pid)
        cls.pid_from = "X-Resource";
    else
        cls.no_pid += ", and " + why;
}

// With the focus following the pointer, the deepest window under the pointer has it.
xcb_window_t window_under_pointer(xcb_connection_t* c, xcb_window_t root) {
    xcb_window_t w = root;
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_pointer_reply_t> p(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr));
        if (!p || p->child == XCB_WINDOW_NONE) break;
        w = p->child;
    }
    return w;
}

xcb_window_t parent_of(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    return t ? t->parent : xcb_window_t(XCB_WINDOW_NONE);
}

// The display's connection and the root window of its screen; no connection when either fails.
xcb_window_t connect_screen(Connection& conn) {
    int screen_number = 0;
    conn.c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn.c)) return XCB_WINDOW_NONE;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace

std::optional<WindowClass> focused_window_class() {
    Connection conn;
    const xcb_window_t root = connect_screen(conn);
    if (root == XCB_WINDOW_NONE) return std::nullopt;

    if (const xcb_window_t active = active_window(conn.c, root); active != XCB_WINDOW_NONE) {
        if (auto cls = class_of(conn.c, active)) {
            cls->found_by = "active window " + hex(active);
            add_owner(conn.c, active, *cls);
            return cls;
        }
    }
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE) return std::nullopt;
    xcb_window_t w = focus->focus;
    if (w == xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT)) w = window_under_pointer(conn.c, root);
    const xcb_window_t start = w;
    // Toolkits focus an inner window; the class sits on the top-level window above it.
    for (int depth = 0; depth < 64 && w != XCB_WINDOW_NONE && w != root; ++depth) {
        if (auto cls = class_of(conn.c, w)) {
            cls->found_by =
                "input focus " + hex(start) + (w == start ? std::string() : " in window " + hex(w));
            add_owner(conn.c, w, *cls);
            return cls;
        }
        w = parent_of(conn.c, w);
    }
    return std::nullopt;
}

std::uint32_t focused_client() {
    Connection conn;
    const xcb_window_t root = connect_screen(conn);
    if (root == XCB_WINDOW_NONE) return 0;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE) return 0;
    xcb_window_t w = focus->focus;
    // Keys go to the window under the pointer when the focus follows it, or is the root.
    if (w == xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT) || w == root)
        w = window_under_pointer(conn.c, root);
    if (w == XCB_WINDOW_NONE || w == root) return 0;
    return w & ~xcb_get_setup(conn.c)->resource_id_mask;
}

}  // namespace platform
