#!/usr/bin/python3
"""What a screen reader finds in a running program, read over AT-SPI's D-Bus protocol.

The end-to-end scripts use it to check what the user is shown (every visible name, text and
description of the program's accessibility tree) and to press controls by their accessible name,
as an assistive tool would. It needs the accessibility bus on the session bus (start_a11y_bus in
e2e-lib.sh starts it) and the program started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.

  screen_reader.py texts PID                 every visible text of the program, one a line
  screen_reader.py wait PID TEXT [SECONDS]   until a visible text contains TEXT (exit 1 on time-out,
                                             with what was visible on stderr)
  screen_reader.py gone PID TEXT [SECONDS]   until no visible text contains TEXT
  screen_reader.py press PID NAME [SECONDS]  the first visible control named NAME (exactly, or
                                             NAME followed by ", " and more, as a folder with its
                                             count) gets its first action (Press), once it is there
  screen_reader.py open PID TEXT [SECONDS]   the first visible list item with TEXT as a whole
                                             field of its name (between ", "), else the first whose
                                             name contains TEXT, gets its first action (a message
                                             row: opened)
  screen_reader.py count PID TEXT N [SECONDS]  until exactly N visible texts contain TEXT
  screen_reader.py where PID TEXT [SECONDS]  the screen position "x y" of the middle of the list
                                             item open would choose
  screen_reader.py press-in PID TEXT NAME [SECONDS]  inside the list item open would choose, the
                                             first visible control named NAME gets its first
                                             action
  screen_reader.py seen-in PID TEXT NAME [SECONDS]  until the list item open would choose holds a
                                             visible object named NAME (a row's "Remove star")

With SR_WITHIN=NAME in the environment only what lies inside a visible object of that name counts
(for example the list named "Messages").

Only Properties.Get is used on accessible objects: Properties.GetAll crashes Qt 6.4's bridge.
"""
import os
import sys
import time

sys.path.append("/usr/lib/python3/dist-packages")
from gi.repository import Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
STATE_SHOWING = 25
STATE_VISIBLE = 30
CALL_TIMEOUT_MS = 3000


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    address = reply.unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, name, path, interface, method, args=None, reply_type=None):
    reply = bus.call_sync(name, path, interface, method, args,
                          GLib.VariantType.new(reply_type) if reply_type else None,
                          Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    return reply.unpack() if reply is not None else None


def prop(bus, name, path, key):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (ACCESSIBLE, key)), "(v)")[0]


def application_of(bus, pid):
    """The bus name of the program with that pid in the registry, or None."""
    children = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE,
                    "GetChildren", None, "(a(so))")[0]
    for name, _path in children:
        try:
            owner_pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        except GLib.Error:
            continue
        if owner_pid == pid:
            return name
    return None


class Node:
    def __init__(self, name, role, visible, texts, path):
        self.name, self.role, self.visible, self.texts, self.path = name, role, visible, texts, path


def walk(bus, app, path="/org/a11y/atspi/accessible/root", depth=0, out=None):
    """Every object below path, depth first, with its visible texts."""
    out = [] if out is None else out
    if depth > 60:
        return out
    try:
        states = call(bus, app, path, ACCESSIBLE, "GetState", None, "(au)")[0]
        bits = (states[0] if states else 0) | ((states[1] if len(states) > 1 else 0) << 32)
        visible = bool(bits & (1 << STATE_SHOWING)) and bool(bits & (1 << STATE_VISIBLE))
        name = prop(bus, app, path, "Name")
        description = prop(bus, app, path, "Description")
        role = call(bus, app, path, ACCESSIBLE, "GetRoleName", None, "(s)")[0]
        interfaces = call(bus, app, path, ACCESSIBLE, "GetInterfaces", None, "(as)")[0]
        texts = [t for t in (name, description) if t]
        if "org.a11y.atspi.Text" in interfaces:
            count = call(bus, app, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.a11y.atspi.Text", "CharacterCount")), "(v)")[0]
            if count:
                content = call(bus, app, path, "org.a11y.atspi.Text", "GetText",
                               GLib.Variant("(ii)", (0, count)), "(s)")[0]
                if content:
                    texts.append(content.replace("\u2029", "\n"))
        out.append(Node(name, role, visible, texts, path))
        if depth > 0 and not visible:
            return out  # nothing below a hidden object is shown
        children = call(bus, app, path, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]
    except GLib.Error:
        return out  # the object went away while it was read
    for _name, child in children:
        walk(bus, app, child, depth + 1, out)
    return out


def visible_nodes(bus, pid):
    app = application_of(bus, pid)
    if app is None:
        return []
    nodes = walk(bus, app)
    within = os.environ.get("SR_WITHIN")
    if within:
        roots = [n.path for n in nodes if n.visible and n.name == within]
        inside, found = [], False
        for root in roots:
            for node in walk(bus, app, root, 1):
                inside.append(node)
            found = True
        nodes = inside if found else []
    return [n for n in nodes if n.visible]


def rows_named(nodes, wanted):
    """The visible list items with wanted as a whole field of their name (between ", "), else
    those whose name contains it: "Q3 launch plan" is that message, not "Re: Q3 launch plan"."""
    items = [n for n in nodes if n.visible and n.role == "list item" and wanted in n.name]
    whole = [n for n in items if f", {wanted}, " in f", {n.name}, "]
    return whole or items


def inside_row(bus, pid, wanted, name):
    """The visible objects named name inside the first row rows_named finds."""
    app = application_of(bus, pid)
    if app is None:
        return None, []
    rows = rows_named(walk(bus, app), wanted)
    if not rows:
        return app, []
    return app, [n for n in walk(bus, app, rows[0].path, 1) if n.visible and n.name == name and n.path != rows[0].path]


def visible_texts(bus, pid):
    return [t for n in visible_nodes(bus, pid) for t in n.texts]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, pid = argv[1], int(argv[2])
    bus = a11y_bus()
    if command == "texts":
        for text in visible_texts(bus, pid):
            print(text)
        return 0
    if command in ("wait", "gone", "press", "open", "count", "where", "press-in", "seen-in"):
        wanted = argv[3]
        expected = int(argv[4]) if command == "count" else None
        name = argv[4] if command in ("press-in", "seen-in") else None
        rest = argv[5:] if command in ("count", "press-in", "seen-in") else argv[4:]
        deadline = time.monotonic() + (float(rest[0]) if rest else 20)
        while True:
            if command in ("press", "open", "where"):
                nodes = visible_nodes(bus, pid)
                if command == "press":
                    matches = [n for n in nodes if n.name == wanted or n.name.startswith(wanted + ", ")]
                else:
                    matches = rows_named(nodes, wanted)
                for node in matches:
                    try:
                        app = application_of(bus, pid)
                        if command == "where":
                            x, y, w, h = call(bus, app, node.path, "org.a11y.atspi.Component", "GetExtents",
                                              GLib.Variant("(u)", (0,)), "((iiii))")[0]
                            print(f"{x + w // 2} {y + h // 2}")
                        else:
                            call(bus, app, node.path, "org.a11y.atspi.Action", "DoAction",
                                 GLib.Variant("(i)", (0,)), "(b)")
                        return 0
                    except GLib.Error:
                        break
            elif command in ("press-in", "seen-in"):
                app, found = inside_row(bus, pid, wanted, name)
                if found and command == "seen-in":
                    return 0
                if found:
                    try:
                        call(bus, app, found[0].path, "org.a11y.atspi.Action", "DoAction",
                             GLib.Variant("(i)", (0,)), "(b)")
                        return 0
                    except GLib.Error:
                        pass
            elif command == "count":
                if sum(1 for t in visible_texts(bus, pid) if wanted in t) == expected:
                    return 0
            else:
                texts = visible_texts(bus, pid)
                found = any(wanted in t for t in texts)
                if found == (command == "wait"):
                    return 0
            if time.monotonic() > deadline:
                shown = visible_texts(bus, pid)
                what = {"wait": "never shown", "gone": "still shown", "press": "no visible control named",
                        "open": "no visible list item with", "where": "no visible list item with",
                        "press-in": f"no visible {name!r} in the row", "seen-in": f"no visible {name!r} in the row",
                        "count": f"not shown exactly {expected} times"}[command]
                print(f"screen_reader: {what}: {wanted!r}; visible: {shown!r}", file=sys.stderr)
                return 1
            time.sleep(0.3)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
