#!/usr/bin/python3
# A GTK application with one text field, for the tests of the built program that paste into
# other programs' windows: it takes the input focus and writes one line per thing on standard
# output:
#   ready <window id>      (the field has the focus)
#   text <hex of the UTF-8 text>   (the field's text after each change)
import os
import sys

os.environ.setdefault("NO_AT_BRIDGE", "1")  # no accessibility bus needed

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    window = Gtk.Window(title="gtk-field")
    window.set_default_size(400, 40)
    entry = Gtk.Entry()
    window.add(entry)
    entry.connect("changed", lambda e: say("text " + e.get_text().encode("utf-8").hex()))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    told = [False]

    # Without a window manager the application gives itself the focus.
    def take_focus():
        if window.is_active() and entry.has_focus():
            if not told[0]:
                say("ready %d" % window.get_window().get_xid())
                told[0] = True
            return False
        gdk_window = window.get_window()
        if gdk_window is not None:
            gdk_window.focus(GdkX11.x11_get_server_time(gdk_window))
        window.present()
        entry.grab_focus()
        return True

    GLib.timeout_add(50, take_focus)
    Gtk.main()


if __name__ == "__main__":
    main()
