#!/usr/bin/python3
# A screen reader's view of one program, for the tests: reads the program's accessibility tree
# over AT-SPI from this separate process, as Orca would, and acts on it (set a text, select a
# range, click or type through XTest). Driven by tests/atspi_fixture.h over stdin and stdout,
# one JSON object a line each way, so one connection keeps the events seen in between.
#
#   python3 atspi_reader.py PID        (on the accessibility bus of its session, as the program)
#
# Requests, each answered by {"ok": true, ...} or {"ok": false, "error": "..."}:
#   {"cmd": "tree"}                              -> "nodes": every node of the program, in order
#   {"cmd": "set_text", NODE, "text": T}         EditableText: the whole text replaced by T
#   {"cmd": "insert", NODE, "at": O, "text": T}  EditableText: T inserted at offset O
#   {"cmd": "delete", NODE, "start": S, "end": E}   EditableText: the range deleted
#   {"cmd": "select", NODE, "start": S, "end": E}   Text: the range selected
#   {"cmd": "caret", NODE, "at": O}             Text: the caret moved to offset O
#   {"cmd": "runs", NODE}                        -> "runs": [[start, end], ...]: the text's
#                                                   attribute runs as a screen reader walks them
#                                                   from offset 0 to the end; "at_end": the run
#                                                   asked at the end's offset; "text": the text
#   {"cmd": "extents", NODE}                     -> "extents": [x, y, w, h] of the node on the screen
#   {"cmd": "caret_extents", NODE}               -> "extents": [x, y, w, h] on the screen of the
#                                                   character at the caret
#   {"cmd": "click", NODE}                       a left click at the node's centre (XTest)
#   {"cmd": "wheel", NODE, "steps": N}           N wheel steps over the node's centre (XTest):
#                                                   down when N > 0, up when N < 0; with
#                                                   "at": [X, Y], over that point of the node
#   {"cmd": "type", "text": T}                   keys typed into the focused window (XTest)
#   {"cmd": "key", "keys": K}                    xdotool key names pressed in turn ("Left", "shift+Home")
#   {"cmd": "listen", "kind": K}                 also hear events of kind K from now on, e.g.
#                                                   "object:children-changed" (as Orca does)
#   {"cmd": "events"}                            -> "events": focus, text, caret, selection and
#                                                   children events since last, each {"type",
#                                                   "detail1", "role", "name", "data", "child"}
#                                                   ("child": for children-changed:add, the node
#                                                   added, with its subtree: {"in_parent": bool
#                                                   (the parent it reports lists it at its index),
#                                                   "index": the index it reports, "states": its
#                                                   states then, "nodes": [[role, name], ...]},
#                                                   itself first; for children-changed:remove,
#                                                   the node removed as it was last seen, with
#                                                   "index" its index then)
# NODE is "path": P, "role": R, "name": N: the node at P, or the first one with R and N once
# the tree has changed. A node is {"path": [child indices from the application],
#            "role": "label", "name": "...",
#            "text": the Text interface's whole text (null for a label, whose text is its name),
#            "states": ["focused", ...], "editable_text": bool,
#            for an input also "caret": the caret offset, "index": its index in its parent as it
#            reports it, "parent_ok": whether the parent it reports is the one it was reached
#            from; null for other nodes}.
import json
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PID = int(sys.argv[1])
events = []
# Every node seen, by its accessible: [role, name, index in its parent]. A removed node can no
# longer be asked; this is what a reader knew of it.
known = {}


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == PID:
                return app
        except GLib.Error:
            continue
    return None


def states_of(acc):
    out = []
    for s in acc.get_state_set().get_states():
        out.append(s.value_nick)
    return sorted(out)


INPUT_ROLES = ("text", "password text")


def node(acc, path, parent=None):
    ifaces = acc.get_interfaces()
    role = acc.get_role_name()
    caret = index = parent_ok = None
    if role in INPUT_ROLES:
        # What a screen reader asks of an input it arrives at: where it is in the tree (one
        # that reports no parent, or an index that is not its own, Orca takes for gone).
        caret = Atspi.Text.get_caret_offset(acc) if "Text" in ifaces else None
        index = acc.get_index_in_parent()
        reported = acc.get_parent()
        parent_ok = reported is not None and parent is not None and reported == parent
    # A label's text is its name; the inputs' texts are what the tests read. Every call here
    # is a round trip to the program, so a walk asks for nothing more.
    text = Atspi.Text.get_text(acc, 0, -1) if "Text" in ifaces and role != "label" else None
    known[acc] = [role, acc.get_name() or "", path[-1] if path else -1]
    return {
        "path": path,
        "role": role,
        "name": acc.get_name() or "",
        "text": text,
        "states": states_of(acc),
        "editable_text": "EditableText" in ifaces,
        "caret": caret,
        "index": index,
        "parent_ok": parent_ok,
    }


def walk(acc, path, out, parent=None):
    try:
        out.append(node(acc, path, parent))
        n = acc.get_child_count()
    except GLib.Error:
        return  # gone while we looked: the next read sees the tree without it
    for i in range(n):
        try:
            child = acc.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            walk(child, path + [i], out, acc)


def matches(acc, req):
    return acc.get_role_name() == req.get("role") and (acc.get_name() or "") == req.get("name")


def first_match(acc, req):
    if matches(acc, req):
        return acc
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        found = first_match(child, req) if child is not None else None
        if found is not None:
            return found
    return None


def at(req):
    """The node a request names: at its path while that still holds the same role and name
    (a hint that came or went moves its siblings), else the first node with them."""
    app = application()
    if app is None:
        raise LookupError("the program is not on the accessibility bus")
    acc = app
    for i in req["path"]:
        acc = acc.get_child_at_index(i) if acc is not None else None
    if acc is not None and matches(acc, req):
        return acc
    acc = first_match(app, req)
    if acc is None:
        raise LookupError("no %s %r" % (req.get("role"), req.get("name")))
    return acc


def at_with(req, interface):
    """The node a request names, which must offer `interface` ("Text", "EditableText")."""
    acc = at(req)
    if interface not in acc.get_interfaces():
        what = "editable text" if interface == "EditableText" else "text"
        raise LookupError("no %s at %s" % (what, req["path"]))
    return acc


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def handle(req):
    cmd = req.get("cmd")
    if cmd == "tree":
        app = application()
        out = []
        if app is not None:
            # Every walk reads the program anew: nothing stale from an earlier one.
            app.clear_cache()
            walk(app, [], out)
        return {"nodes": out}
    if cmd == "set_text":
        acc = at_with(req, "EditableText")
        return {"done": bool(Atspi.EditableText.set_text_contents(acc, req["text"]))}
    if cmd == "insert":
        acc = at_with(req, "EditableText")
        text = req["text"]
        return {"done": bool(Atspi.EditableText.insert_text(acc, req["at"], text, len(text)))}
    if cmd == "delete":
        acc = at_with(req, "EditableText")
        return {"done": bool(Atspi.EditableText.delete_text(acc, req["start"], req["end"]))}
    if cmd == "select":
        acc = at_with(req, "Text")
        if Atspi.Text.get_n_selections(acc) > 0:
            done = Atspi.Text.set_selection(acc, 0, req["start"], req["end"])
        else:
            done = Atspi.Text.add_selection(acc, req["start"], req["end"])
        return {"done": bool(done)}
    if cmd == "caret":
        acc = at_with(req, "Text")
        return {"done": bool(Atspi.Text.set_caret_offset(acc, req["at"]))}
    if cmd == "runs":
        acc = at_with(req, "Text")
        count = Atspi.Text.get_character_count(acc)
        runs = []
        offset = 0
        # As Orca walks them: each run from where it was asked, the next asked at its end.
        while offset < count:
            _, start, end = Atspi.Text.get_attribute_run(acc, offset, False)
            runs.append([max(start, offset), end])
            offset = max(end, offset + 1)
        # And at the end, where the caret sits after the last character: Orca builds the line
        # it reads there from the run it gets.
        _, start, end = Atspi.Text.get_attribute_run(acc, count, False)
        return {"runs": runs, "at_end": [start, end], "text": Atspi.Text.get_text(acc, 0, -1)}
    if cmd == "extents":
        ext = at(req).get_extents(Atspi.CoordType.SCREEN)
        return {"extents": [ext.x, ext.y, ext.width, ext.height]}
    if cmd == "caret_extents":
        acc = at_with(req, "Text")
        caret = Atspi.Text.get_caret_offset(acc)
        ext = Atspi.Text.get_character_extents(acc, caret, Atspi.CoordType.SCREEN)
        return {"extents": [ext.x, ext.y, ext.width, ext.height]}
    if cmd == "click":
        ext = at(req).get_extents(Atspi.CoordType.SCREEN)
        # One connection for both, so the press comes after the move; no "--sync", which waits
        # for a motion that never comes when the pointer is already there.
        xdotool("mousemove", str(ext.x + ext.width // 2), str(ext.y + ext.height // 2), "click", "1")
        return {}
    if cmd == "wheel":
        ext = at(req).get_extents(Atspi.CoordType.SCREEN)
        steps = int(req["steps"])
        x, y = req.get("at") or [ext.width // 2, ext.height // 2]
        xdotool("mousemove", str(ext.x + x), str(ext.y + y),
                "click", "--repeat", str(abs(steps)), "--delay", "30", "5" if steps > 0 else "4")
        return {}
    if cmd == "key":
        xdotool("key", "--delay", "20", *req["keys"].split())
        return {}
    if cmd == "type":
        xdotool("type", "--delay", "20", req["text"])
        return {}
    if cmd == "listen":
        listener.register(req["kind"])
        return {}
    if cmd == "events":
        # Let what the bus holds arrive first.
        ctx = GLib.MainContext.default()
        while ctx.iteration(False):
            pass
        seen = list(events)
        events.clear()
        return {"events": seen}
    raise ValueError("unknown request %r" % cmd)


def added_child(parent, ev):
    """The node a children-changed:add event names, read as a listening reader reads it: from
    the event and the parent, without reading the tree anew."""
    child = ev.any_data
    if not isinstance(child, Atspi.Accessible):
        return None
    nodes = []

    def under(acc):
        nodes.append([acc.get_role_name(), acc.get_name() or ""])
        for i in range(acc.get_child_count()):
            c = acc.get_child_at_index(i)
            if c is not None:
                under(c)

    under(child)
    # The reader asks the child where it is and checks that the parent has it there.
    index = child.get_index_in_parent()
    in_parent = child.get_parent() == parent and index >= 0 and parent.get_child_at_index(index) == child
    known[child] = [nodes[0][0], nodes[0][1], index]
    return {"in_parent": in_parent, "index": index, "states": states_of(child), "nodes": nodes}


def removed_child(ev):
    """The node a children-changed:remove event names, as the reader last saw it."""
    child = ev.any_data
    seen = known.get(child) if isinstance(child, Atspi.Accessible) else None
    if seen is None:
        return None
    return {"in_parent": False, "index": seen[2], "states": [], "nodes": [seen[:2]]}


def on_event(ev):
    try:
        src = ev.source
        if src is None or src.get_process_id() != PID:
            return
        data = ev.any_data if isinstance(ev.any_data, str) else ""
        child = None
        if ev.type.startswith("object:children-changed:add"):
            child = added_child(src, ev)
        elif ev.type.startswith("object:children-changed:remove"):
            child = removed_child(ev)
        events.append({"type": ev.type, "detail1": ev.detail1, "role": src.get_role_name(),
                       "name": src.get_name() or "", "data": data, "child": child})
    except GLib.Error:
        pass


def on_stdin(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer = handle(json.loads(line))
        answer["ok"] = True
    except (GLib.Error, LookupError, ValueError, subprocess.SubprocessError, OSError) as e:
        answer = {"ok": False, "error": str(e)}
    sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
    sys.stdout.flush()
    return True


Atspi.init()
listener = Atspi.EventListener.new(on_event)
for kind in ("object:state-changed:focused", "focus:", "object:text-changed:insert",
             "object:text-changed:delete", "object:text-caret-moved",
             "object:text-selection-changed"):
    listener.register(kind)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
sys.stdout.write(json.dumps({"ok": True, "ready": True}) + "\n")
sys.stdout.flush()
loop.run()
